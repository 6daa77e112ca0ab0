// The way back: the saved vectors, and the machine put back as found after every ending.
#include "restore.h"

#include "pc_hw.h"
#include "x86.h"

isr_addr dos_saved_vector8;
isr_addr dos_saved_divide_vector;
isr_addr dos_saved_terminate;
isr_addr dos_saved_break_vector;

// INT 24h needs no putting back: DOS takes it from the PSP when the program ends.
static void vectors_restore(void) {
    dos_set_vector(VECTOR_DIVIDE_ERROR, dos_saved_divide_vector);
    if (dos_saved_break_vector != 0) dos_set_vector(VECTOR_CTRL_BREAK, dos_saved_break_vector);
}

// Whoever ended the program: on our own ways out the clock is back already and this only
// repeats it.
void dos_ended(void) {
    x86_cli();
    x86_outb(PIT_COMMAND, PIT_CMD_COUNTER0_SQUARE);
    x86_outb(PIT_COUNTER0, 0);  // a count of 0 is 65536
    x86_outb(PIT_COUNTER0, 0);
    dos_set_vector(TIMER_VECTOR, dos_saved_vector8);
    vectors_restore();
    x86_sti();
}
