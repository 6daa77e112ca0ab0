// The first and last steps of the layer around main, and the vectors it puts back.
#include "command_tail.h"
#include "layer.h"
#include "pc_hw.h"
#include "platform.h"
#include "x86.h"

isr_addr dos_saved_vector8;
isr_addr dos_saved_divide_vector;

void dos_startup(void) {
    dos_saved_vector8 = dos_get_vector(TIMER_VECTOR);
    dos_saved_divide_vector = dos_get_vector(VECTOR_DIVIDE_ERROR);
    dos_set_vector(VECTOR_DIVIDE_ERROR, pf_isr_address(divide_error_entry));
    console_startup();
}

#define TAIL_MAX 127
#define ARGS_MAX 64  // 127 characters hold at most 64 arguments

char* dos_argv[1 + ARGS_MAX + 1];
static char argument_text[TAIL_MAX + 1];
static char program_name[1];

int dos_arguments(const char* tail) {
    int length = (uint8_t)tail[0];
    if (length > TAIL_MAX) length = TAIL_MAX;
    dos_argv[0] = program_name;  // "": the name is not in the tail
    const int count = split_command_tail(tail + 1, length, argument_text, dos_argv + 1, ARGS_MAX);
    dos_argv[1 + count] = nullptr;
    return 1 + count;
}

void vectors_restore(void) {
    dos_set_vector(VECTOR_DIVIDE_ERROR, dos_saved_divide_vector);
    if (dos_saved_break_vector != 0) dos_set_vector(VECTOR_CTRL_BREAK, dos_saved_break_vector);
}

void dos_terminate(int status) {
    exit_handlers_run();
    pf_flush();
    vectors_restore();
    dos_exit((uint8_t)status);
}
