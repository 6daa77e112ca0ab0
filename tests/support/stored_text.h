// Compares a text with one stored in a file, line by line, so that a failure names the first
// line that differs and the last line before it that starts with `section`.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

inline void expect_stored_text(const std::string& text, const char* path,
                               const std::string& section) {
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream stored;
    stored << in.rdbuf();
    std::istringstream got(text), want(stored.str());
    std::string got_line, want_line, last_section;
    for (int line = 1; std::getline(want, want_line); line++) {
        ASSERT_TRUE(std::getline(got, got_line)) << "output ends before line " << line;
        if (want_line.rfind(section, 0) == 0) last_section = want_line;
        ASSERT_EQ(got_line, want_line) << "line " << line << ", in " << last_section;
    }
    EXPECT_FALSE(std::getline(got, got_line)) << "more output than stored: " << got_line;
}
