// The notes on standard error: when the figures call for the one on loads, and what the cache
// tables make of an area.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "captured_console.h"

#include "measure.h"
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
    EXPECT_EQ(said, "kestrel: loads cost what LEAs do, as in an emulator; BMK_MEM_BANDWIDTH=0.\n");
}

TEST(TwinsNote, IsDueWhenTheOverheadLoopTookMoreThanATenthOfTheMeasuringLoop) {
    struct Case {
        double time_total;
        double time_ohead;
        bool due;
    } cases[] = {
        {2.0, 1.0, true},      // an out-of-order core: the twins cost what the loads do
        {2.0, 0.2, false},     // exactly a tenth
        {2.0, 0.2001, true},   // just over
        {2.0, 0.003, false},   // the throughput loop's bookkeeping
        {2.0, -0.186, false},  // a conflicted overhead line
        {0.0, 0.0, false},     // no time at all
    };
    for (const Case& c : cases) {
        bench_figures f{};
        f.time_total = c.time_total;
        f.time_ohead = c.time_ohead;
        EXPECT_EQ(twins_note_due(&f) != FALSE, c.due) << c.time_ohead << " of " << c.time_total;
    }
}

// The one test of the flag that the twins' note keeps for the run: nothing in throughput mode,
// nothing where the note on loads applies (said once, if it was not said already), then one line
// however often it is due.
TEST(TwinsNote, IsSaidOnceARunInBandwidthModeAndNotWhereTheLoadsNoteApplies) {
    const std::string twins =
        "kestrel: the net figure is uncertain on this processor; BMK_MEM_BANDWIDTH=0.\n";
    run_context ctx{1000, 364.0, 728};
    bench_measure m{};
    m.multiplier = 16.0;
    bench_figures overlapped{};  // the twins ran beside the loads
    overlapped.time_total = 2.0;
    overlapped.time_ohead = 1.2;
    overlapped.ticks_ran = 291;
    bench_figures emulated = overlapped;  // the loads cost what the twins did
    emulated.time_ohead = 2.0;
    emulated.ticks_ran = 0;
    bench_result result;
    said.clear();
    setenv("BMK_MEM_BANDWIDTH", "0", 1);
    report_figures(&m, &overlapped, &ctx, "", &result);
    EXPECT_EQ(said, "") << "the throughput loop has no twins";
    setenv("BMK_MEM_BANDWIDTH", "1", 1);
    report_figures(&m, &emulated, &ctx, "", &result);
    EXPECT_EQ(said.find("uncertain"), std::string::npos) << said;
    said.clear();
    report_figures(&m, &overlapped, &ctx, "", &result);
    report_figures(&m, &overlapped, &ctx, "", &result);
    unsetenv("BMK_MEM_BANDWIDTH");
    EXPECT_EQ(said, twins);
    EXPECT_LE(twins.size() - 1, 79u) << "within a screen's columns";
}

// The caches of the machine these tests were first run on: per core 48 KB L1 data, 32 KB L1
// instructions, 1 MB L2; an L3 of 32 MB shared by 15 processors.
const std::vector<pf_cache> zen = {
    {1, PF_CACHE_DATA, 1, 48},
    {1, PF_CACHE_OTHER, 1, 32},
    {2, PF_CACHE_UNIFIED, 1, 1024},
    {3, PF_CACHE_UNIFIED, 15, 32768},
};

// The note as one line: it comes in lines of at most 79 columns, broken at blanks.
std::string note(const std::vector<pf_cache>& levels, uint32_t area_kilobytes) {
    char text[320];
    const size_t length =
        cache_note_text(text, sizeof text, levels.data(), (int)levels.size(), area_kilobytes);
    EXPECT_EQ(length, strlen(text));
    std::string joined(text);
    for (size_t at = 0, end; (end = joined.find('\n', at)) != std::string::npos; at = end + 1) {
        EXPECT_LE(end - at, 79u) << text;
        if (end + 1 < joined.size()) joined[end] = ' ';
    }
    return joined;
}

const std::string kRam256 =
    ": this is a cache figure; BMK_MEM_SIZE=268435456 measures RAM, BMK_MEM_SWEEP=262144 every "
    "level.\n";

TEST(CacheNote, NamesTheSmallestLevelThatHoldsTheAreaAndItsSlack) {
    EXPECT_EQ(note(zen, 64),
              "kestrel: the 64 KB area fits in this processor's 1024 KB L2 cache" + kRam256);
    // The area and its 2 KB of slack, at each boundary.
    EXPECT_EQ(note(zen, 46),
              "kestrel: the 46 KB area fits in this processor's 48 KB L1 cache" + kRam256);
    EXPECT_EQ(note(zen, 47),
              "kestrel: the 47 KB area fits in this processor's 1024 KB L2 cache" + kRam256);
    EXPECT_EQ(note(zen, 1022),
              "kestrel: the 1022 KB area fits in this processor's 1024 KB L2 cache" + kRam256);
    EXPECT_EQ(note(zen, 1023),
              "kestrel: the 1023 KB area may fit in this processor's 32768 KB L3 cache, shared "
              "by 15 processors: this may be a cache figure; BMK_MEM_SIZE=268435456 measures "
              "RAM, BMK_MEM_SWEEP=262144 every level.\n");
    EXPECT_NE(note(zen, 32766), "");
    EXPECT_EQ(note(zen, 32767), "") << "larger than every cache";
    EXPECT_EQ(note(zen, 0), "") << "an area with no block measures nothing";
}

TEST(CacheNote, SaysNothingOrLessWhereTheTablesLackAnEntry) {
    struct Case {
        const char* what;
        std::vector<pf_cache> levels;
        uint32_t area;
        std::string fits;  // the words after "area", up to " cache"; empty: no note
    } cases[] = {
        {"no table at all", {}, 16, ""},
        {"an instruction cache holds no data", {{1, PF_CACHE_OTHER, 1, 64}}, 16, ""},
        {"a size unknown",
         {{1, PF_CACHE_DATA, 1, 0}, {2, PF_CACHE_UNIFIED, 1, 512}},
         16,
         "fits in this processor's 512 KB L2"},
        {"a level unknown", {{0, PF_CACHE_DATA, 1, 64}}, 16, ""},
        {"who shares it unknown",
         {{2, PF_CACHE_UNIFIED, 0, 256}},
         16,
         "may fit in this processor's 256 KB L2"},
        {"a unified L1", {{1, PF_CACHE_UNIFIED, 1, 8}}, 6, "fits in this processor's 8 KB L1"},
        {"listed from the top down",
         {zen[3], zen[2], zen[0]},
         16,
         "fits in this processor's 48 KB L1"},
        {"an L2 shared by two",
         {{2, PF_CACHE_UNIFIED, 2, 4096}},
         64,
         "may fit in this processor's 4096 KB L2 cache, shared by 2 processors"},
    };
    for (const Case& c : cases) {
        const std::string text = note(c.levels, c.area);
        if (c.fits.empty()) {
            EXPECT_EQ(text, "") << c.what;
        } else {
            const std::string start =
                "kestrel: the " + std::to_string(c.area) + " KB area " + c.fits;
            EXPECT_EQ(text.substr(0, start.size()), start) << c.what;
        }
    }
}

// The area that measures RAM lies well beyond the largest cache: eight times it, 256 MB at
// least, 2 GB at most.
TEST(CacheNote, SuggestsAnAreaWellBeyondTheLargestCache) {
    struct Case {
        uint32_t largest_kb;
        const char* settings;
    } cases[] = {
        {32768, "BMK_MEM_SIZE=268435456 measures RAM, BMK_MEM_SWEEP=262144 every"},
        {32769, "BMK_MEM_SIZE=536870912 measures RAM, BMK_MEM_SWEEP=524288 every"},
        {98304, "BMK_MEM_SIZE=1073741824 measures RAM, BMK_MEM_SWEEP=1048576 every"},
        {1048576, "BMK_MEM_SIZE=2147483648 measures RAM, BMK_MEM_SWEEP=2097152 every"},
    };
    for (const Case& c : cases) {
        const std::vector<pf_cache> levels = {{1, PF_CACHE_DATA, 1, 32},
                                              {3, PF_CACHE_UNIFIED, 8, c.largest_kb}};
        EXPECT_NE(note(levels, 16).find(c.settings), std::string::npos)
            << c.largest_kb << " KB: " << note(levels, 16);
    }
}

}  // namespace
