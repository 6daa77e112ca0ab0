// The settings for what the whole machine can do: what each value of BMK_ACCESS_BITS chooses,
// and the one line that refuses a value the machine can't have. Their titles are held in
// memtests_test, the order of the x86-64 feature checks in cpu_features_test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "captured_console.h"

#include "blocks.h"
#include "machine_settings.h"

namespace {

bool is_x86_64() {
#if defined(__x86_64__)
    return true;
#else
    return false;
#endif
}

void set_env(const char* name, const char* value) {
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

struct Case {
    const char* bits;       // BMK_ACCESS_BITS; null: unset
    const char* bandwidth;  // BMK_MEM_BANDWIDTH
    const char* hidden;     // KESTREL_TEST_HIDE_FEATURES
    unsigned chosen;        // the width that runs; 0: refused
    std::string said;       // the refusal's line, without "kestrel: " and the line end
};

void check(const Case& c) {
    const std::string what = std::string("BMK_ACCESS_BITS=") + (c.bits ? c.bits : "(unset)") +
                             " BMK_MEM_BANDWIDTH=" + (c.bandwidth ? c.bandwidth : "(unset)") +
                             " hidden=" + (c.hidden ? c.hidden : "");
    set_env("BMK_ACCESS_BITS", c.bits);
    set_env("BMK_MEM_BANDWIDTH", c.bandwidth);
    set_env("KESTREL_TEST_HIDE_FEATURES", c.hidden);
    access_width_chosen = &access_widths[0];
    said.clear();
    const bool refused = machine_settings_refused();
    EXPECT_EQ(refused, c.chosen == 0) << what;
    if (c.chosen == 0) {
        // One line as the test has it: the refusal comes in lines of at most 79 columns.
        std::string line = said;
        for (size_t at = 0, end; (end = line.find('\n', at)) != std::string::npos; at = end + 1) {
            EXPECT_LE(end - at, 79u) << said;
            if (end + 1 < line.size()) line[end] = ' ';
        }
        EXPECT_EQ(line, "kestrel: " + c.said + "\n") << what;
        EXPECT_EQ(access_width_chosen, &access_widths[0]) << what;
    } else {
        EXPECT_EQ(said, "") << what;
        EXPECT_EQ(width_in_use().bits, c.chosen) << what;
    }
    unsetenv("BMK_ACCESS_BITS");
    unsetenv("BMK_MEM_BANDWIDTH");
    unsetenv("KESTREL_TEST_HIDE_FEATURES");
    access_width_chosen = &access_widths[0];
}

// What the settings reader makes of the text, and the table's own widths, on every processor.
TEST(AccessBits, EachValueChoosesItsWidthOrIsRefusedWithTheValues) {
    const std::string values = is_x86_64() ? "32, 64, 128, 256 and 512" : "32, 64 and 128";
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 32, ""},
        {"", nullptr, nullptr, 32, ""},  // no number: the default
        {"wide", nullptr, nullptr, 32, ""},
        {"64", nullptr, nullptr, 64, ""},
        {" +64", nullptr, nullptr, 64, ""},
        {"64 bits", nullptr, nullptr, 64, ""},
        {"128", "0", nullptr, 128, ""},
        {"32", "1", nullptr, 32, ""},
        {"64", "1", nullptr, 64, ""},
        {"64", nullptr, "sse2,avx2,avx512f,asimd", 64, ""},  // the base set needs nothing
        {"0", nullptr, nullptr, 0,
         "BMK_ACCESS_BITS=0 is no access width; the values are " + values + "."},
        {"48", nullptr, nullptr, 0,
         "BMK_ACCESS_BITS=48 is no access width; the values are " + values + "."},
        {"-64", nullptr, nullptr, 0,
         "BMK_ACCESS_BITS=-64 (read as 4294967232) is no access width; the values are " + values +
             "."},
        {"99999999999", nullptr, nullptr, 0,
         "BMK_ACCESS_BITS=99999999999 (read as 2147483647) is no access width; the values are " +
             values + "."},
        {"1024", nullptr, nullptr, 0,
         "BMK_ACCESS_BITS=1024 is no access width; the values are " + values + "."},
        {"128", "1", nullptr, 0,
         "BMK_ACCESS_BITS=128 has no bandwidth loop; with BMK_MEM_BANDWIDTH=1 the values are 32 "
         "and 64."},
    };
    for (const Case& c : cases) check(c);
}

// A width whose feature is missing is refused by name, before the bandwidth loop is looked at.
TEST(AccessBits, AWidthTheProcessorLacksIsRefusedWithWhatIsMissing) {
    if (is_x86_64()) {
        const Case cases[] = {
            {"128", nullptr, "sse2", 0,
             "BMK_ACCESS_BITS=128 needs SSE2, which this processor does not have."},
            {"256", nullptr, "avx2", 0,
             "BMK_ACCESS_BITS=256 needs AVX2, which this processor does not have."},
            {"512", "1", "avx512f", 0,
             "BMK_ACCESS_BITS=512 needs AVX-512F, which this processor does not have."},
            {"128", nullptr, "avx2,avx512f,osxsave", 128, ""},
        };
        for (const Case& c : cases) check(c);
    } else {
        const Case cases[] = {
            {"128", nullptr, "asimd", 0,
             "BMK_ACCESS_BITS=128 needs NEON, which the kernel does not report (HWCAP)."},
            {"128", nullptr, "sse2,avx512f", 128, ""},
            {"256", nullptr, nullptr, 0,
             "BMK_ACCESS_BITS=256 is no access width; the values are 32, 64 and 128."},
        };
        for (const Case& c : cases) check(c);
    }
}

}  // namespace
