// The Ctrl-Break hook on INT 23h. DOS raises it in the main line, at a DOS call, on our stack.
#include "ctrlbrk.h"

#include "entry.h"
#include "platform.h"
#include "restore.h"
#include "x86.h"

static int16_t (*volatile break_handler)(void);

void pf_ctrlbrk(int16_t (*handler)(void)) {
    break_handler = handler;
    if (dos_saved_break_vector == 0) {
        dos_saved_break_vector = dos_get_vector(VECTOR_CTRL_BREAK);
        dos_set_vector(VECTOR_CTRL_BREAK, pf_isr_address(ctrlbrk_entry));
    }
}

// A zero result ends the program with status 0 at once: no exit handlers, nothing flushed.
void dos_break(void) {
    if (break_handler() != 0) return;
    dos_exit(0);
}
