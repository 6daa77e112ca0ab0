// The help and the version: the banner line and the help text.
#include "help.h"

#include "widths.h"

// The build passes the project's version as a string literal.
#ifndef KESTREL_VERSION
#error "KESTREL_VERSION is not defined"
#endif

const char kestrel_banner[] = "Kestrel V" KESTREL_VERSION;

#define AS_TEXT(value) #value
#define TEXT_OF(value) AS_TEXT(value)

// One line a setting, with its default as this platform has it; a test holds the list to the
// settings that this platform's program reads. Short: under DOS every byte is in the program. A
// pointer to a literal, not an array, which the compiler would align at a cost of up to 31 bytes.
static const char* const help_text =
    "RAM read and write speed, 32 bits at a time.\n"
    "Usage: " PF_USAGE "\n"
    PF_SETTING_FORM "; defaults:\n"
    "BMK_TICK_SCALE=1    tick rate factor, 1-32768\n"
    "BMK_TEST_TIME=10    seconds per test\n"
    "BMK_DELAY_TIME=3    seconds to calibrate\n"
    "BMK_DETAIL=0        1: detailed report\n"
    "BMK_MEM_SIZE=65536  area in bytes (<512: KB)\n"
    "BMK_MEM_BANDWIDTH=" TEXT_OF(PF_MEM_BANDWIDTH_DEFAULT) " 1 bandwidth, 0 throughput loop\n"
    "BMK_MEM_SWEEP=0     N: sweep up to N KB\n"
    "BMK_SWEEP_TICKS=0   N: ticks per sweep test\n"
    "BMK_MEM_LATENCY=0   1: latency test too, ns per load\n"
    ACCESS_BITS_HELP
    PF_MACHINE_SETTINGS_HELP
    "Manual: " PF_MANUAL "\n";

bool answer_option(int argc, char** argv) {
    const command_option option = command_option_of(argc, argv);
    if (option == OPTION_NONE) return false;
    pf_printf("%s\n%s", kestrel_banner, option == OPTION_HELP ? help_text : "");
    return true;
}
