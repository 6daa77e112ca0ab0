// The first steps of the layer around main: the vectors it takes over, the devices, argv.
#include "startup.h"

#include "command_tail.h"
#include "console.h"
#include "entry.h"
#include "keyboard.h"
#include "pc_hw.h"
#include "platform.h"
#include "restore.h"
#include "x86.h"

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
