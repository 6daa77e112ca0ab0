// Settings for what the whole machine can do, beyond the classic test of one core's 32-bit
// accesses: read where the platform offers them (PF_MACHINE_SETTINGS), before the banner.
// Elsewhere they cost nothing: the program is the classic one.
#pragma once

#include <stddef.h>

#include "platform.h"

// Reads the settings and applies them. A setting that the machine can't have refuses the run:
// true, after one line on standard error that says why. Each setting is checked by a function
// of its own. Only where PF_MACHINE_SETTINGS: callers test it first, so that elsewhere no call
// is made and nothing of this is built.
bool machine_settings_refused(void);
// Puts the settings' part into a memory test's title, before its closing parenthesis: ", 512-bit
// accesses, 4 threads" where the width is not 32 bits or more than one thread measures. The
// classic test's title stays as it is.
void add_title_extras(char* title, size_t size);
// Whether the settings depart from the classic test: accesses wider than 32 bits, or more than one
// thread.
bool machine_settings_in_use(void);
