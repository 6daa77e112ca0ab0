// Standard input as the keyboard. On a terminal it is switched to unbuffered, silent input for
// the run, and switched back on every way out.
#pragma once

// Takes standard input over; call once, before anything else reads it. True when a terminal
// was switched and must be switched back.
bool terminal_take(void);
// Puts the terminal back as it was; harmless when it wasn't changed. Async-signal-safe.
void terminal_restore(void);
