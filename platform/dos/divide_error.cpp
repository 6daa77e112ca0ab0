// The divide-error handler: a fault can come with the timer raised and our handler on vector 8;
// the program ends with a message, and the terminate address puts the machine back.
#include "layer.h"
#include "platform.h"
#include "x86.h"

#define DIVIDE_ERROR_STATUS 0xFF

void dos_divide_error(void) {
    x86_sti();
    dos_say("Divide error: program ended.\r\n");
    dos_exit(DIVIDE_ERROR_STATUS);
}
