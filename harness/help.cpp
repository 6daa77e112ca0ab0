// The help and the version: the banner line, the help text with a line for each setting of the
// table that this program reads.
#include "help.h"

#include "setting_table.h"

// The build passes the project's version as a string literal.
#ifndef KESTREL_VERSION
#error "KESTREL_VERSION is not defined"
#endif

const char kestrel_banner[] = "Kestrel V" KESTREL_VERSION;

#define AS_TEXT(value) #value
#define TEXT_OF(value) AS_TEXT(value)

// The help's first lines. Short: under DOS every byte is in the program. A pointer to a
// literal, not an array, which the compiler would align at a cost of up to 31 bytes.
static const char* const help_head = PF_HELP_WHAT
    "\n"
    "Usage: " PF_USAGE "\n" PF_SETTING_FORM "; defaults:\n";

// The columns of NAME=default before a setting's words in the help.
#define HELP_SETTING_COLUMNS 19

bool answer_option(int argc, char** argv) {
    const command_option option = command_option_of(argc, argv);
    if (option == OPTION_NONE) return false;
    if (PF_GNU_VERSION && option == OPTION_VERSION) {
        pf_printf("%s", PF_VERSION_TEXT(KESTREL_VERSION));
        return true;
    }
    pf_printf("%s\n%s", kestrel_banner, help_head);
    for (const setting& s : settings) {
        char assignment[32];
        pf_snprintf(assignment, sizeof assignment, "%s=%lu", s.name,
                    (unsigned long)s.default_value);
        pf_printf("%-" TEXT_OF(HELP_SETTING_COLUMNS) "s %s\n", assignment, s.help);
    }
    pf_printf("Manual: " PF_MANUAL "\n");
    return true;
}
