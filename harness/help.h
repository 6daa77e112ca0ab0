// The help and the version, asked for on the command line instead of a run.
#pragma once

#include "platform.h"

enum command_option { OPTION_NONE, OPTION_HELP, OPTION_VERSION };

struct option_word {
    const char* word;
    command_option option;
};
static const option_word option_words[] = {PF_OPTIONS};

static inline bool same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// What the arguments ask for: one of the platform's option words standing alone asks for the
// help or the version; any other arguments are title words. Pure and inline: shared with its
// host test, and a single copy in the program.
static inline command_option command_option_of(int argc, char** argv) {
    if (argc != 2) return OPTION_NONE;
    for (const option_word& o : option_words) {
        if (same_text(argv[1], o.word)) return o.option;
    }
    return OPTION_NONE;
}

// The banner line: "Kestrel V" and the version.
extern const char kestrel_banner[];

// When the arguments ask for the help or the version, prints it on standard output and returns
// true: for OPTION_VERSION the banner line, for OPTION_HELP the banner line and the help, what
// the program does, its title words, every setting with its default on this platform, and where
// the manual is.
bool answer_option(int argc, char** argv);
