// The progress line: its estimate from the settings and the times so far, and its words.
#include <gtest/gtest.h>

#include <string>

#include "captured_console.h"

#include "progress.h"

namespace {

TEST(Progress, EstimateIsTheMeanTestTimeSoFarOrTheSettingsBeforeAny) {
    struct Case {
        int32_t elapsed;
        int16_t done, total;
        int32_t test_ticks;
        uint32_t per_sec;
        int32_t seconds;
    };
    const Case cases[] = {
        // Before any test: the setting's ticks and three more for each, rounded up.
        {0, 0, 2, 182, 18, 21},    // 2 * 185 ticks at 18 a second: 20.6 s
        {0, 0, 72, 15, 18, 72},    // 72 * 18 ticks: 72 s exactly
        {0, 0, 72, 100, 582, 13},  // a short sweep: 72 * 103 ticks at 582 a second, 12.7 s
        // After some: the mean so far, whatever the setting said.
        {370, 1, 2, 182, 18, 21},     // 370 ticks for one: 20.6 s for the other
        {1000, 10, 72, 10, 18, 345},  // 100 ticks each, 62 left: 344.4 s
        {36, 36, 72, 1, 18, 2},       // one tick each, 36 left: 2 s
        // Retries raise the total; none left, or more done than planned, is nothing left.
        {500, 5, 5, 100, 18, 0},
        {500, 6, 5, 100, 18, 0},
        // A clock that hasn't moved: the tests so far took no time.
        {0, 3, 6, 100, 18, 0},
        // Past 32 bits of ticks: whole seconds a test, each rounded up; then held at 2^31 - 1.
        {2000000000, 1, 30000, 10, 1, 2147483647},
        {2000000000, 10, 20, 10, 596590, 3353},  // 200 M ticks each at scale 32768
        {2147483647, 1, 32767, 1, 18, 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progress_seconds_left(c.elapsed, c.done, c.total, c.test_ticks, c.per_sec),
                  c.seconds)
            << "case " << (&c - cases);
    }
}

TEST(Progress, TickRateIsTheTimersRateRounded) {
    EXPECT_EQ(progress_tick_rate(1), 18u);          // 18.2
    EXPECT_EQ(progress_tick_rate(20), 364u);        // 364.1
    EXPECT_EQ(progress_tick_rate(32), 583u);        // 582.6
    EXPECT_EQ(progress_tick_rate(32768), 596590u);  // 596590
}

TEST(Progress, LineSaysWhereTheRunIsAndAboutHowLongIsLeft) {
    struct Case {
        int16_t test, tests, size_index, sizes;
        uint32_t kb;
        int32_t seconds;
        const char* line;
    };
    const Case cases[] = {
        {1, 2, 0, 0, 0, 21, "kestrel: test 1 of 2; about 21 s left"},
        {2, 2, 0, 0, 0, 0, "kestrel: test 2 of 2; about 0 s left"},
        {23, 72, 12, 36, 4096, 80, "kestrel: size 12 of 36, 4096 KB; about 1 min 20 s left"},
        {1, 72, 1, 36, 1, 59, "kestrel: size 1 of 36, 1 KB; about 59 s left"},
        {1, 72, 1, 36, 1, 60, "kestrel: size 1 of 36, 1 KB; about 1 min left"},
        {1, 72, 1, 36, 1, 61, "kestrel: size 1 of 36, 1 KB; about 1 min 10 s left"},  // up
        {1, 72, 1, 36, 1, 719, "kestrel: size 1 of 36, 1 KB; about 12 min left"},
        {9, 86, 43, 43, 3145728, 2147483647,
         "kestrel: size 43 of 43, 3145728 KB; about 35791394 min 10 s left"},
    };
    for (const Case& c : cases) {
        char text[80];
        const int length = progress_text(text, sizeof text, c.test, c.tests, c.size_index, c.sizes,
                                         c.kb, c.seconds);
        EXPECT_EQ(std::string(text), c.line);
        EXPECT_LT(length, 80);
    }
}

// Put up after a test's title and wiped before its report: a wipe without a line up is nothing.
TEST(Progress, LineIsWipedOnceAfterEachShow) {
    progress_start(2, 182, 1);
    progress_lines.clear();
    progress_wipe();
    progress_show();
    progress_wipe();
    progress_wipe();
    EXPECT_EQ(progress_lines, "kestrel: test 1 of 2; about 21 s left\n(wiped)\n");
}

}  // namespace
