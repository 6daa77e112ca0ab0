// The layer's interrupt entries (entry.S), for the code that installs them.
#pragma once

extern "C" {

// INT 23h: runs dos_break with DS = ES = CS.
void ctrlbrk_entry(void);
// INT 0: runs dos_divide_error on our own stack.
void divide_error_entry(void);
// The PSP's terminate address: runs dos_ended after every ending, then goes on to the address
// found at start-up.
void terminate_entry(void);
// INT 24h: fails the DOS call.
void critical_error_entry(void);

}  // extern "C"
