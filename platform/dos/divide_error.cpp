// The divide-error handler: a fault can come with the timer raised and our handler on vector 8,
// neither of which the core's clock can put back from here. So the layer does, from what it saved
// at start-up, and ends the program.
#include "divide_error.h"

#include "console.h"
#include "restore.h"
#include "x86.h"

#define DIVIDE_ERROR_STATUS 0xFF

void dos_divide_error(void) {
    dos_ended();  // leaves interrupts on
    dos_say("Divide error: program ended.\r\n");
    dos_exit(DIVIDE_ERROR_STATUS);
}
