// The program's ways out on Linux: exit handlers, Ctrl-Break as Ctrl-C, and the signals that
// end a process, each leaving the terminal as it found it.
#pragma once

// Puts /dev/null, read-only, in place of any of standard input, output and error that the
// program was started without, so that no file it opens later takes their place. Standard output
// then refuses every write (EBADF), as the closed descriptor did.
void process_fill_standard_descriptors(void);
// Takes SIGINT for Ctrl-Break and, when the terminal was changed, the signals that end a
// process, to put it back first.
void process_take_signals(bool terminal_changed);
