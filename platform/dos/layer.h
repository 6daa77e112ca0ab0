// What the files of the MS-DOS layer share: the start-up and ending steps, the saved vectors and
// the assembly entries, all with C linkage for crt0.S and entry.S.
#pragma once

#include <stdint.h>

#include "platform_types.h"

extern "C" {

// Called by crt0.S before main: saves vectors 0 and 8, installs the divide-error entry, and
// learns whether standard output is a device.
void dos_startup(void);
// Called by crt0.S next with the PSP's command tail (a length byte, then the text, ended by a
// CR): splits it into dos_argv and returns argc.
int dos_arguments(const char* tail);
extern char* dos_argv[];
// Called by crt0.S with main's result: exit handlers, console flushed, 4Ch.
__attribute__((noreturn)) void dos_terminate(int status);

// Vector 8 and INT 0 as found at start-up.
extern isr_addr dos_saved_vector8;
extern isr_addr dos_saved_divide_vector;
// The PSP's terminate address as found at start-up (crt0.S); terminate_entry goes on to it.
extern isr_addr dos_saved_terminate;
// INT 23h as found before pf_ctrlbrk hooked it; 0 while not hooked.
extern isr_addr dos_saved_break_vector;

// Puts back INT 0 and, once hooked, INT 23h.
void vectors_restore(void);
// The timer at the standard rate, vector 8 and vectors_restore; from terminate_entry after
// every ending, and first on the ways out that end with a message.
void dos_ended(void);

// Writes a text on standard error.
void dos_say(const char* text);

// Pieces of the start-up and ending paths.
void exit_handlers_run(void);
void console_startup(void);
void keyboard_startup(void);

// The INT 23h, INT 0, INT 22h and INT 24h entries (entry.S), and the C code they call with
// DS = ES = CS.
void ctrlbrk_entry(void);
void divide_error_entry(void);
void terminate_entry(void);
void critical_error_entry(void);
// Runs the registered Ctrl-Break handler; returns only when it asked to go on.
void dos_break(void);
__attribute__((noreturn)) void dos_divide_error(void);

}  // extern "C"
