// Exit handlers: run when the program ends in order, the last registered first.
#include "layer.h"
#include "platform.h"

// The C library's guaranteed minimum; the core registers one.
#define EXIT_HANDLERS_MAX 32

static void (*exit_handlers[EXIT_HANDLERS_MAX])(void);
static uint16_t exit_handler_count;

// A registration beyond the table is dropped: there is no way to report it.
void pf_atexit(void (*handler)(void)) {
    if (exit_handler_count < EXIT_HANDLERS_MAX) exit_handlers[exit_handler_count++] = handler;
}

// A handler that registers another during the ending gets it run as well.
void exit_handlers_run(void) {
    while (exit_handler_count > 0) exit_handlers[--exit_handler_count]();
}
