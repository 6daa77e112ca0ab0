// The divide-error handler: a fault can come with the timer raised and our handler on vector 8,
// neither of which the core's clock can put back from here. So the layer does, from what it saved
// at start-up, and ends the program.
#include "layer.h"
#include "pc_hw.h"
#include "platform.h"
#include "x86.h"

#define DIVIDE_ERROR_STATUS 0xFF

static const char divide_error_message[] = "Divide error: program ended.\r\n";

void dos_divide_error(void) {
    x86_cli();
    // The standard rate: mode 3 and a count of 0 (65536).
    x86_outb(PIT_COMMAND, PIT_CMD_COUNTER0_SQUARE);
    x86_outb(PIT_COUNTER0, 0);
    x86_outb(PIT_COUNTER0, 0);
    dos_set_vector(TIMER_VECTOR, dos_saved_vector8);
    vectors_restore();
    x86_sti();
    dos_write(DOS_STDERR, divide_error_message, sizeof divide_error_message - 1);
    dos_exit(DIVIDE_ERROR_STATUS);
}
