// The layer's first steps, which crt0.S runs before main, with C linkage for it.
#pragma once

extern "C" {

// Saves vectors 0 and 8, installs the divide-error and critical-error entries, and learns
// whether standard input and output are devices.
void dos_startup(void);
// Splits the PSP's command tail (a length byte, then the text, ended by a CR) into dos_argv and
// returns argc.
int dos_arguments(const char* tail);
extern char* dos_argv[];

}  // extern "C"
