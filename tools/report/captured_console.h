// A console for tests: what the code under test prints through pf_printf is kept here instead
// of reaching standard output, and what it says through pf_say instead of reaching standard
// error. Link captured_console.cpp into the test in place of the layer's; kestrel_steps
// (bench/steps.cpp) links it too, to print a summary as the harness does.
#pragma once

#include <string>

extern std::string console;
extern std::string said;
// Each progress line put up, ended by "\n"; "(wiped)\n" where it was wiped.
extern std::string progress_lines;
