// The settings read by a program's sources and the settings its help lists.
#include "program_settings.h"

#include <filesystem>
#include <regex>
#include <set>
#include <vector>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// The files to read: each source named, and every header of each include folder named.
std::vector<std::string> program_files(const std::string& list_file,
                                       const std::string& source_dir) {
    std::vector<std::string> files;
    for (const std::string& line : split_lines(read_bytes(list_file))) {
        // An empty path joined to source_dir would name that folder itself and pull in its
        // headers.
        if (line.empty()) continue;
        fs::path path(line);
        if (path.is_relative()) path = fs::path(source_dir) / path;
        if (fs::is_directory(path)) {
            // Only headers directly in the folder are taken; subfolders are not entered.
            for (const auto& entry : fs::directory_iterator(path)) {
                if (entry.is_regular_file() && entry.path().extension() == ".h") {
                    files.push_back(entry.path().string());
                }
            }
        } else {
            files.push_back(path.string());
        }
    }
    return files;
}

}  // namespace

// Names, defaults and macros are gathered from the whole program first and resolved afterwards, so
// a #define may sit in a file read later than the setting that uses it.
std::map<std::string, std::string> settings_read_by(const std::string& list_file,
                                                    const std::string& source_dir) {
    // A setting is read through its entry in the table of settings, {"BMK_NAME", default, ...},
    // or by a call of the reader of its own, GET_VALUE("BMK_NAME", default).
    static const std::regex reader(
        R"((?:GET_VALUE\(|\{)\s*"(BMK_[A-Z0-9_]+)\"\s*,\s*(\w+)\s*[,)])");
    // The digits must end at a word boundary: a macro defined as 0x10 or 10u doesn't match, and
    // its name then stays in the result as written.
    static const std::regex definition(R"(#define\s+(\w+)\s+(\d+)\b)");
    // A set, so the same default written in several places counts once.
    std::map<std::string, std::set<std::string>> read;
    std::map<std::string, std::string> defines;
    for (const std::string& file : program_files(list_file, source_dir)) {
        const std::string text = read_bytes(file);
        // The iterators point into text, which therefore has to be a named string that outlives
        // the loop.
        for (std::sregex_iterator m(text.begin(), text.end(), reader), end; m != end; ++m) {
            read[(*m)[1]].insert((*m)[2]);
        }
        for (std::sregex_iterator m(text.begin(), text.end(), definition), end; m != end; ++m) {
            defines[(*m)[1]] = (*m)[2];
        }
    }
    std::map<std::string, std::string> settings;
    for (const auto& [name, defaults] : read) {
        std::string joined;
        for (const std::string& value : defaults) {
            const auto macro = defines.find(value);
            // Defaults 10 and 20 for one name give "10 or 20", which can't equal a default from
            // the help, where only digits are accepted.
            joined +=
                (joined.empty() ? "" : " or ") + (macro != defines.end() ? macro->second : value);
        }
        settings[name] = joined;
    }
    return settings;
}

std::map<std::string, std::string> settings_in_help(const std::string& help) {
    static const std::regex line(R"(^(BMK_[A-Z0-9_]+)=(\d+) .*)");
    std::map<std::string, std::string> settings;
    for (const std::string& text : split_lines(help)) {
        std::smatch m;
        // The whole line must match, so other help text is skipped; a name listed twice keeps its
        // last default.
        if (std::regex_match(text, m, line)) settings[m[1]] = m[2];
    }
    return settings;
}

std::string settings_text(const std::map<std::string, std::string>& settings) {
    std::string text;
    // The map is sorted by name, so two such texts can be compared line by line.
    for (const auto& [name, value] : settings) text += name + "=" + value + "\n";
    return text;
}
