// The first and last steps of the layer around main, and the vectors it puts back.
#include "command_tail.h"
#include "layer.h"
#include "pc_hw.h"
#include "platform.h"
#include "x86.h"

isr_addr dos_saved_vector8;
isr_addr dos_saved_divide_vector;
isr_addr dos_saved_terminate;

// INT 24h needs no saving: DOS puts it back from the PSP when the program ends.
void dos_startup(void) {
    dos_saved_vector8 = dos_get_vector(TIMER_VECTOR);
    dos_saved_divide_vector = dos_get_vector(VECTOR_DIVIDE_ERROR);
    dos_set_vector(VECTOR_DIVIDE_ERROR, pf_isr_address(divide_error_entry));
    dos_set_vector(VECTOR_CRITICAL_ERROR, pf_isr_address(critical_error_entry));
    console_startup();
    keyboard_startup();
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

void dos_say(const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0') length++;
    dos_write(DOS_STDERR, text, length);
}

void dos_terminate(int status) {
    exit_handlers_run();
    pf_flush();
    dos_exit((uint8_t)status);
}

// After every ending, whoever ended the program: the standard timer rate and every vector as
// found. On our own ways out the clock is back already and this only repeats it.
void dos_ended(void) {
    x86_cli();
    x86_outb(PIT_COMMAND, PIT_CMD_COUNTER0_SQUARE);
    x86_outb(PIT_COUNTER0, 0);  // a count of 0 is 65536
    x86_outb(PIT_COUNTER0, 0);
    dos_set_vector(TIMER_VECTOR, dos_saved_vector8);
    vectors_restore();
    x86_sti();
}
