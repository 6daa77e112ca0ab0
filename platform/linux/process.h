// The program's ways out on Linux: exit handlers, Ctrl-Break as Ctrl-C, and the signals that
// end a process, each leaving the terminal as it found it.
#pragma once

// Puts /dev/null, read-only, in place of any of standard input, output and error that the
// program was started without, so that no file it opens later takes their place. Standard output
// then refuses every write (EBADF), as the closed descriptor did.
void process_fill_standard_descriptors(void);
// Takes SIGINT for Ctrl-Break and lets a broken pipe or a file past its size limit be a failed
// write. On a terminal also takes every other signal that ends a process, to put the terminal
// back first, and those of job control, to give it back while stopped and take it again when
// continued. Signals that were ignored at start stay ignored.
void process_take_signals(bool on_a_terminal);
