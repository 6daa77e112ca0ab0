// The note on loads on standard error: when the figures call for it, and how often it comes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "captured_console.h"

#include "notes.h"

namespace {

TEST(LoadsNote, IsDueWhenTheNetTimeIsAtMostAHundredthOfTheTestOverAWholeKilobyte) {
    struct Case {
        double multiplier;
        int32_t ticks_ran;
        int32_t ticks_to_run;
        bool due;
    } cases[] = {
        {64.0, 0, 18, true},        // DOSBox: no net time at all
        {64.0, -2, 18, true},       // the overhead loop took longer still
        {64.0, 1, 18, false},       // a short test: a whole tick is too much
        {64.0, 9, 18, false},       // a 386: the loads cost about twice their LEAs
        {64.0, 1, 182, true},       // ten seconds: up to a hundredth, in whole ticks
        {64.0, 2, 182, false},      // two ticks of 182
        {64.0, 100, 10000, true},   // exactly a hundredth
        {64.0, 101, 10000, false},  // a tick more
        {1.0, 0, 18, true},         // the smallest area that has a block
        {0.0, 0, 18, false},        // no block: nothing was loaded, the loops are alike anywhere
    };
    for (const Case& c : cases) {
        bench_measure m{};
        m.multiplier = c.multiplier;
        bench_figures f{};
        f.ticks_ran = c.ticks_ran;
        EXPECT_EQ(loads_note_due(&m, &f, c.ticks_to_run) != FALSE, c.due)
            << c.multiplier << " KB, " << c.ticks_ran << " of " << c.ticks_to_run << " ticks";
    }
}

// The one test of the flag that the note keeps for the run, so it runs alone in its process's
// story: nothing in throughput mode, then one line however often it is due.
TEST(LoadsNote, IsSaidOnceARunAndOnlyInBandwidthMode) {
    said.clear();
    setenv("BMK_MEM_BANDWIDTH", "0", 1);
    note_loads_as_cheap();
    EXPECT_EQ(said, "") << "the throughput loop subtracts no address computations";
    setenv("BMK_MEM_BANDWIDTH", "1", 1);
    note_loads_as_cheap();
    note_loads_as_cheap();
    unsetenv("BMK_MEM_BANDWIDTH");
    EXPECT_EQ(said,
              "kestrel: loads cost no more than LEAs here, as in an emulator; "
              "BMK_MEM_BANDWIDTH=0 measures throughput.\n");
}

}  // namespace
