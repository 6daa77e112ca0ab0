// The settings one program reads, from the sources it is built from, and the settings its help
// lists: the two must be the same, names and defaults.
#pragma once

#include <map>
#include <string>

// Name to default, as written at each GET_VALUE("BMK_...", default) in the program's sources.
// list_file names, one a line, the program's sources (relative to source_dir, or absolute) and
// its include folders, whose headers are read as well. A default that is a macro is replaced by
// the number its #define gives among those files. A name read with two defaults maps to both,
// joined with " or ".
std::map<std::string, std::string> settings_read_by(const std::string& list_file,
                                                    const std::string& source_dir);

// Name to default, from the help's lines of the form "BMK_NAME=default  meaning".
std::map<std::string, std::string> settings_in_help(const std::string& help);

// The map as lines "NAME=default", for failure messages.
std::string settings_text(const std::map<std::string, std::string>& settings);
