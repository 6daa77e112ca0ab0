// The way back: every vector as the layer found it before changing it, and the ending that puts
// them and the timer back. crt0.S and entry.S use these too, hence the C linkage.
#pragma once

#include "platform_types.h"

extern "C" {

// Vector 8 and INT 0 as found at start-up.
extern isr_addr dos_saved_vector8;
extern isr_addr dos_saved_divide_vector;
// The PSP's terminate address as found at start-up (crt0.S); terminate_entry goes on to it.
extern isr_addr dos_saved_terminate;
// INT 23h as found before pf_ctrlbrk hooked it; 0 while not hooked.
extern isr_addr dos_saved_break_vector;

// The timer at the standard rate, vector 8, INT 0 and, once hooked, INT 23h as found; from
// terminate_entry after every ending, and first on the ways out that end with a message.
// Leaves interrupts on.
void dos_ended(void);

}  // extern "C"
