// Standard input as the keyboard, where it is a terminal and the program's output goes to no
// pipe (a pager's keys are the pager's). The terminal is switched to unbuffered, silent input
// while the program has the foreground, and switched back whenever it leaves it or ends. Any
// other standard input is no keyboard and is never read.
#pragma once

// Learns whether standard input is the keyboard, a terminal that is the program's; call once,
// before anything else reads it. Then it registers terminal_restore as an exit handler.
bool terminal_open(void);
// Switches the terminal to the run's mode if the program is in its foreground, keeping the mode
// it finds there to put back. Call when the ways out are in place.
void terminal_take(void);
// Before the program stops (Ctrl-Z): the terminal's own mode back, for the shell.
void terminal_suspend(void);
// Once it goes on again: the run's mode, if it now has the foreground.
void terminal_resume(void);
// Puts the terminal back as it was, for good: later calls and resumes leave it alone. Harmless
// when it wasn't changed. All four are async-signal-safe.
void terminal_restore(void);
