// Helpers for the tests of what ships.
#include "shipping.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "run_program.h"

namespace fs = std::filesystem;

// Finds the names in the source text itself: the pattern captures the quoted name after GET_VALUE(
// or an opening brace, so {"BMK_X" yields BMK_X. A folder that doesn't exist is passed over.
std::vector<std::string> settings_in_sources(const std::string& source_dir) {
    // Read by a call of the reader of its own, or through its entry in the table of settings.
    const std::regex reader(R"((?:GET_VALUE\(|\{)\s*"(BMK_[A-Z0-9_]+)\")");
    std::vector<std::string> names;
    for (const char* folder : {"clock", "harness", "memtests", "platform"}) {
        const fs::path root = fs::path(source_dir) / folder;
        if (!fs::is_directory(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const std::string text = read_bytes(entry.path().string());
            for (std::sregex_iterator m(text.begin(), text.end(), reader), end; m != end; ++m) {
                names.push_back((*m)[1]);
            }
        }
    }
    std::sort(names.begin(), names.end());
    // unique drops only equal neighbours, so the sort has to come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

ScratchDir::ScratchDir() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrel-ship-XXXXXX";
    // mkdtemp fills in the X's in place and creates the folder. If it fails, path_ stays empty and
    // the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
    if (path_.empty() || getenv("KESTREL_KEEP_SCRATCH")) return;
    // With an error_code, a failed removal is reported there instead of thrown; an exception
    // leaving a destructor would end the test run.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}
