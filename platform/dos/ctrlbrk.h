// The C side of the INT 23h entry (entry.S), with C linkage for it.
#pragma once

extern "C" {

// Runs the registered Ctrl-Break handler; returns only when it asked to go on.
void dos_break(void);

}  // extern "C"
