// The program's end in order: exit handlers, run the last registered first, then the console
// flushed and function 4Ch.
#include "exit.h"

#include "platform.h"
#include "x86.h"

// The C library's guaranteed minimum; the core registers one.
#define EXIT_HANDLERS_MAX 32

static void (*exit_handlers[EXIT_HANDLERS_MAX])(void);
static uint16_t exit_handler_count;

// A registration beyond the table is dropped: there is no way to report it.
void pf_atexit(void (*handler)(void)) {
    if (exit_handler_count < EXIT_HANDLERS_MAX) exit_handlers[exit_handler_count++] = handler;
}

// A handler that registers another during the ending gets it run as well.
void dos_terminate(int status) {
    while (exit_handler_count > 0) exit_handlers[--exit_handler_count]();
    pf_flush();
    dos_exit((uint8_t)status);
}
