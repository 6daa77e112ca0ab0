// Helpers for the tests of what ships: the settings the sources read, files, scratch folders.
#pragma once

#include <string>
#include <vector>

// Every BMK_ name that the program's sources (clock, harness, memtests, platform) read through
// GET_VALUE, sorted, each once: the settings the manuals must describe.
std::vector<std::string> settings_in_sources(const std::string& source_dir);

// A fresh folder under TMPDIR (or /tmp), removed with all it holds when this goes.
class ScratchDir {
 public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

 private:
    std::string path_;
};
