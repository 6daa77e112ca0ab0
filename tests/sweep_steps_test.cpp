// The levels of a sweep: the steps found in synthetic staircases, and the lines that name them.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "captured_console.h"

#include "sweep_steps.h"

namespace {

constexpr int16_t kThreshold = 6;  // the tables are worked out for 6 %

// One point of a curve: a rate, or none ('-'), or a meaningless result, or one with the
// conflict warning.
struct Point {
    double rate;
    char kind = ' ';  // ' ', '-' no rate, '0' meaningless, '!' conflict
};
const Point kNoRate = {0, '-'};
const Point kMeaningless = {0, '0'};
Point conflict(double rate) { return {rate, '!'}; }

bench_result result_of(const Point& p) {
    bench_result r = {};
    r.measured = p.kind == '-' ? FALSE : TRUE;
    r.conflict = p.kind == '!' ? TRUE : FALSE;
    r.confidence = p.kind == '0' ? 3 : 100;
    r.rate = p.kind == '0' ? 0.0 : p.rate;
    r.whole_rate = (integer_rate)r.rate;
    return r;
}

// Rows at the sizes of the series, 1, 2, 3, 4, 6, 8 ... KB: the read curve, and the write curve.
std::vector<sweep_row> rows_of(const std::vector<Point>& read, const std::vector<Point>& write) {
    uint32_t sizes[SWEEP_SIZES_MAX];
    const int count = sweep_series(4194303, sizes);
    EXPECT_LE(read.size(), (size_t)count);
    std::vector<sweep_row> rows(read.size());
    for (size_t i = 0; i < read.size(); i++) {
        rows[i].kilobytes = sizes[i];
        rows[i].results[0] = result_of(read[i]);
        rows[i].results[1] = i < write.size() ? result_of(write[i]) : result_of(kNoRate);
    }
    return rows;
}

// The steps of one curve as the summary's line words them.
std::string steps_text(const std::vector<sweep_row>& rows, int which, int16_t threshold) {
    sweep_step steps[SWEEP_SIZES_MAX / 2 + 1];
    steps[SWEEP_SIZES_MAX / 2] = {0xDEADBEEF, 1};  // nothing is written past the end
    const int found = sweep_steps(rows.data(), (int)rows.size(), which, threshold, steps);
    EXPECT_EQ(steps[SWEEP_SIZES_MAX / 2].kilobytes, 0xDEADBEEF);
    if (found == SWEEP_STEPS_TOO_FEW) return "too few sizes to tell";
    if (found == 0) return "none found";
    std::string text;
    for (int i = 0; i < found; i++) {
        EXPECT_LT(steps[i].percent, 0);
        text += (i ? ", after " : "after ") + std::to_string(steps[i].kilobytes) + " KB (" +
                std::to_string(steps[i].percent) + "%)";
    }
    return text;
}

std::vector<Point> times(double rate, int n) { return std::vector<Point>(n, Point{rate}); }

std::vector<Point> join(std::initializer_list<std::vector<Point>> parts) {
    std::vector<Point> all;
    for (const std::vector<Point>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<Point> millions(std::initializer_list<double> rates) {
    std::vector<Point> points;
    for (double r : rates) points.push_back({r * 1e6});
    return points;
}

struct Case {
    const char* what;
    std::vector<Point> curve;
    std::string steps;
};

TEST(SweepSteps, StaircasesOfATable) {
    const Case cases[] = {
        {"flat within the noise",
         {{100}, {103}, {98}, {101}, {97}, {102}, {99}, {100}},
         "none found"},
        {"one step", join({times(100, 4), times(80, 4)}), "after 4 KB (-20%)"},
        {"two steps", join({times(100, 4), times(85, 4), times(40, 4)}),
         "after 4 KB (-15%), after 16 KB (-53%)"},
        // L1, L2, L3 and RAM of a machine of today, as 4-byte loads see them, with their noise:
        // the upper median of each (65, 59, 54, 30 million) gives the per cent.
        {"three steps", millions({66, 64, 65, 67, 65, 64, 66, 65, 64, 65, 59, 60, 59, 58, 60,
                                  59, 60, 59, 54, 53, 55, 54, 53, 54, 55, 54, 30, 29, 30, 31}),
         "after 32 KB (-9%), after 512 KB (-8%), after 8192 KB (-44%)"},
        {"a lone low outlier", join({times(100, 5), {{60}}, times(100, 5)}), "none found"},
        {"a lone point rising above the rest", join({times(100, 5), {{130}}, times(100, 5)}),
         "none found"},
        {"an outlier between two plateaus", join({times(100, 4), {{50}}, times(80, 4)}),
         "after 4 KB (-20%)"},
        {"an outlier first", join({{{50}}, times(100, 6)}), "none found"},
        // The smallest areas of a Linux sweep, where the loop's own steps weigh more.
        {"a rise is no step", join({{{80}, {82}}, times(100, 5)}), "none found"},
        {"the lower plateau of the last two rows", join({times(100, 6), times(50, 2)}),
         "after 8 KB (-50%)"},
        {"a lone conflicted row leaves one row below", join({times(100, 6), {conflict(70), {70}}}),
         "none found"},
        {"the same row without its conflict", join({times(100, 6), times(70, 2)}),
         "after 8 KB (-30%)"},
        {"conflicted rows in a plateau count for nothing",
         join({times(100, 3), {conflict(20), conflict(20)}, times(100, 3)}), "none found"},
        {"rows without a rate are passed over",
         join({times(100, 3), {kNoRate, kMeaningless, {100}}, times(50, 2)}), "after 8 KB (-50%)"},
        {"a fall of just the threshold is within the plateau", join({times(100, 4), times(94, 4)}),
         "none found"},
        {"a fall of a little more is a step", join({times(100, 4), times(93, 4)}),
         "after 4 KB (-7%)"},
        // DOSBox 0.74 at cycles=fixed 20000 with the throughput loop, 1 to 512 KB: no cache, and
        // the rate rises by 0.4 % as one instruction per pass weighs less.
        {"a flat DOSBox curve",
         {{77815.722},
          {77967.398},
          {78018.095},
          {78043.487},
          {78068.862},
          {78081.575},
          {78094.262},
          {78100.637},
          {78106.983},
          {78110.153},
          {78113.347},
          {78114.940},
          {78116.513},
          {78117.328},
          {78118.164},
          {78118.511},
          {78118.901},
          {78119.090}},
         "none found"},
        {"DOSBox in bandwidth mode: every result meaningless", std::vector<Point>(18, kMeaningless),
         "too few sizes to tell"},
        {"a two-row sweep", times(100, 2), "too few sizes to tell"},
        {"three usable rows", join({times(100, 2), {kNoRate, conflict(50), {50}}}),
         "too few sizes to tell"},
        {"four usable rows are enough", join({times(100, 2), times(50, 2)}), "after 2 KB (-50%)"},
        {"no rows at all", {}, "too few sizes to tell"},
        // Rates past 2^24 are halved before the per cent is taken, and many cores' wide loads
        // pass 2^32 KB/s on Linux.
        {"rates near 2^31", join({times(2147483000, 3), times(1073741500, 3)}),
         "after 3 KB (-50%)"},
        {"rates past 2^32", join({times(9e9, 3), times(6e9, 3), times(6.1e9, 2)}),
         "after 3 KB (-33%)"},
    };
    for (const Case& c : cases) {
        const std::vector<sweep_row> rows = rows_of(c.curve, {});
        EXPECT_EQ(steps_text(rows, 0, kThreshold), c.steps) << c.what;
        // The write curve is found the same way, apart from the read curve.
        const std::vector<sweep_row> swapped = rows_of(times(100, (int)c.curve.size()), c.curve);
        EXPECT_EQ(steps_text(swapped, 1, kThreshold), c.steps) << c.what << ", as writes";
    }
}

// Rates scattered by up to half the threshold either way stay on their plateaus, whatever the
// scatter: the steps are the staircase's own, and so are their sizes within a few per cent.
TEST(SweepSteps, NoiseWithinHalfTheThresholdFindsTheStaircaseItself) {
    uint32_t seed = 12345;
    for (int trial = 0; trial < 200; trial++) {
        std::vector<Point> curve;
        for (int i = 0; i < 24; i++) {
            seed = seed * 1103515245u + 12345u;
            const double jitter = ((seed >> 8) % 6001) / 100000.0 - 0.03;  // -3 % to +3 %
            const double level = i < 8 ? 60e6 : i < 16 ? 48e6 : 30e6;
            curve.push_back({level * (1 + jitter)});
        }
        const std::vector<sweep_row> rows = rows_of(curve, {});
        sweep_step steps[SWEEP_SIZES_MAX / 2];
        ASSERT_EQ(sweep_steps(rows.data(), (int)rows.size(), 0, kThreshold, steps), 2) << trial;
        EXPECT_EQ(steps[0].kilobytes, 16u) << trial;
        EXPECT_EQ(steps[1].kilobytes, 256u) << trial;
        EXPECT_NEAR(steps[0].percent, -20, 4) << trial;
        EXPECT_NEAR(steps[1].percent, -38, 4) << trial;
    }
}

// A step every two rows over the whole series, 21 plateaus of two and a row alone: the most
// steps there can be, and nothing written past them.
TEST(SweepSteps, AsManyStepsAsTheLongestSeriesHolds) {
    std::vector<Point> curve;
    double rate = 1073741824.0;
    for (int i = 0; i < SWEEP_SIZES_MAX; i++) {
        curve.push_back({rate});
        if (i % 2 == 1) rate *= 0.8;
    }
    const std::vector<sweep_row> rows = rows_of(curve, {});
    sweep_step steps[SWEEP_SIZES_MAX / 2 + 1];
    steps[SWEEP_SIZES_MAX / 2] = {0xDEADBEEF, 1};
    ASSERT_EQ(sweep_steps(rows.data(), (int)rows.size(), 0, kThreshold, steps), 20);
    EXPECT_EQ(steps[SWEEP_SIZES_MAX / 2].kilobytes, 0xDEADBEEF);
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(steps[i].kilobytes, rows[2 * i + 1].kilobytes) << i;
        EXPECT_EQ(steps[i].percent, -20) << i;
    }
}

TEST(SweepSteps, OneLinePerCurveUnderTheSummary) {
    struct LinesCase {
        std::vector<Point> read, write;
        const char* lines;
    };
    const LinesCase cases[] = {
        {join({times(100, 4), times(85, 4), times(40, 4)}), times(60, 12),
         "Read steps: after 4 KB (-15%), after 16 KB (-53%).\nWrite steps: none found.\n"},
        {times(60, 8), join({times(100, 4), times(50, 4)}),
         "Read steps: none found.\nWrite steps: after 4 KB (-50%).\n"},
        {times(60, 2), times(60, 2),
         "Read steps: too few sizes to tell.\nWrite steps: too few sizes to tell.\n"},
    };
    for (const LinesCase& c : cases) {
        const std::vector<sweep_row> rows = rows_of(c.read, c.write);
        console.clear();
        sweep_steps_lines(rows.data(), (int)rows.size());
        EXPECT_EQ(console, c.lines);
    }
}

}  // namespace
