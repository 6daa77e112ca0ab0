// A console for tests: what the code under test prints through pf_printf is kept here instead
// of reaching standard output. Link captured_console.cpp into the test in place of the layer's.
#pragma once

#include <string>

extern std::string console;
