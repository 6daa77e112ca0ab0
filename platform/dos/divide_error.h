// The C side of the INT 0 entry (entry.S), with C linkage for it.
#pragma once

extern "C" {

// Puts the machine back, says so on standard error and ends the program.
__attribute__((noreturn)) void dos_divide_error(void);

}  // extern "C"
