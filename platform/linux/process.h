// The program's ways out on Linux: exit handlers, Ctrl-Break as Ctrl-C, and the signals that
// end a process, each leaving the terminal as it found it.
#pragma once

// Takes SIGINT for Ctrl-Break and, when the terminal was changed, the signals that end a
// process, to put it back first.
void process_take_signals(bool terminal_changed);
