// The levels of a sweep: the steps found in synthetic staircases, and the lines that name them.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "captured_console.h"
#include "report_read.h"
#include "report_rows.h"
#include "run_program.h"
#include "steps_cases.h"
#include "stored_text.h"

#include "sweep_steps.h"

namespace {

constexpr int16_t kThreshold = 6;  // the tables are worked out for 6 %

// One point of a curve: a rate, or none ('-'), or a meaningless result, or one with the
// conflict warning.
struct Point {
    double rate;
    char kind = ' ';  // ' ', '-' no rate, '0' meaningless, '!' conflict
};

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
        rows[i].results[1] = result_of(i < write.size() ? write[i] : Point{0, '-'});
    }
    return rows;
}

// The steps of one curve as the summary's line words them.
std::string steps_text(const std::vector<sweep_row>& rows, int which, int16_t threshold) {
    sweep_step steps[SWEEP_SIZES_MAX / 2 + 1];
    steps[SWEEP_SIZES_MAX / 2] = {0xEE, 0xEF, 1};  // nothing is written past the end
    const int found = sweep_steps(rows.data(), (int)rows.size(), which, threshold, steps);
    EXPECT_EQ(steps[SWEEP_SIZES_MAX / 2].upper, 0xEE);
    if (found == SWEEP_STEPS_TOO_FEW) return "too few sizes to tell";
    if (found == 0) return "none found";
    std::string text;
    for (int i = 0; i < found; i++) {
        EXPECT_LT(steps[i].percent, 0);
        const std::string kb = std::to_string(rows[steps[i].upper].kilobytes);
        text += i ? ", " : "";
        text += steps[i].lower == steps[i].upper + 1
                    ? "after " + kb
                    : "between " + kb + " and " + std::to_string(rows[steps[i].lower].kilobytes);
        text += " KB (" + std::to_string(steps[i].percent) + "%)";
    }
    return text;
}

std::vector<Point> times(double rate, int n) { return std::vector<Point>(n, Point{rate}); }

std::vector<Point> join(std::initializer_list<std::vector<Point>> parts) {
    std::vector<Point> all;
    for (const std::vector<Point>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The stored lines of every staircase of the shared table; the DOS build of the same code is
// held to the same text in DOSBox.
TEST(SweepSteps, StaircasesOfTheSharedTableGiveTheStoredLines) {
    console.clear();
    steps_cases_print();
    expect_stored_text(console, KESTREL_STEPS_CASES_TXT, "case ");
}

// The pure function behind the lines finds the same steps.
TEST(SweepSteps, StepsOfTheSharedTableAreTheLinesSteps) {
    sweep_row rows[SWEEP_SIZES_MAX];
    for (int i = 0; i < STEPS_CASES; i++) {
        const int count = steps_case_rows(i, rows);
        const std::vector<sweep_row> table(rows, rows + count);
        console.clear();
        sweep_steps_lines(rows, count);
        EXPECT_EQ(console, "Read steps: " + steps_text(table, 0, SWEEP_STEP_PERCENT) +
                               ".\nWrite steps: " + steps_text(table, 1, SWEEP_STEP_PERCENT) +
                               ".\n")
            << "case " << i;
    }
}

// The rows of a stored sweep's report, as the sweep's summary takes them.
std::vector<sweep_row> rows_of_report(const std::string& path) {
    const ReportReading reading = read_report(read_bytes(path));
    EXPECT_TRUE(reading.fault.empty()) << path << ": " << reading.fault;
    return sweep_rows_of(reading);
}

// Sweeps to 256 MB on a shared 15-CPU machine with a 48 KB L1d, 1 MB L2 and an L3 whose edge
// shows at 16 to 32 MB, stored as the program printed them before it ran conflicted tests
// again: a quiet one whose conflicted rows from 384 KB to 16 MB hide the write curve's cliff, a
// busy one (three memory-heavy processes beside it, load average 29) conflicted from 192 KB on,
// a quick one (BMK_TICK_SCALE=32 BMK_SWEEP_TICKS=100) whose RAM rates wander by 15 %, and one
// with memory-heavy processes beside it (BMK_SWEEP_TICKS=110, run again where conflicted) whose
// L3-to-RAM fall crosses four strays, too wide to name: its L1 step still stands.
TEST(SweepSteps, StoredSweepsNameTheirEdgesAndNoStepInsideRam) {
    struct Case {
        const char* report;
        const char* lines;
    } cases[] = {
        {"linux_sweep_quiet.txt",
         "Read steps: after 3 KB (-8%), after 32 KB (-9%), between 16384 and 49152 KB (-65%).\n"
         "Write steps: none found.\n"},
        {"linux_sweep_busy.txt",
         "Read steps: after 32 KB (-10%).\n"
         "Write steps: after 2 KB (-8%).\n"},
        {"linux_sweep_memory.txt",
         "Read steps: after 32 KB (-11%).\n"
         "Write steps: between 24576 and 65536 KB (-16%).\n"},
        {"linux_sweep_quick.txt",
         "Read steps: after 32 KB (-11%), between 16384 and 49152 KB (-42%).\n"
         "Write steps: after 24576 KB (-14%).\n"},
    };
    for (const Case& c : cases) {
        const std::vector<sweep_row> rows =
            rows_of_report(std::string(KESTREL_REPORTS_DIR) + "/" + c.report);
        ASSERT_EQ(rows.size(), 36u) << c.report;
        console.clear();
        sweep_steps_lines(rows.data(), (int)rows.size());
        EXPECT_EQ(console, c.lines) << c.report;
    }
}

// A sweep with the latency test: its rows, latency and all, read back from the report give the
// report's own three steps lines, the latency's steps up among them.
TEST(SweepSteps, StoredLatencySweepGivesItsOwnStepsLines) {
    const std::string text =
        read_bytes(std::string(KESTREL_REPORTS_DIR) + "/../plot/linux_latency_sweep.txt");
    const ReportReading reading = read_report(text);
    EXPECT_EQ(reading.fault, "");
    EXPECT_TRUE(reading.latency);
    ASSERT_EQ(reading.rows.size(), 28u);
    EXPECT_EQ(reading.rows[0].latency, "0.9");
    EXPECT_EQ(reading.latency_steps.upto, std::vector<long>{64});
    const std::vector<sweep_row> rows = sweep_rows_of(reading);
    ASSERT_EQ(rows.size(), 28u);
    EXPECT_GT(rows[0].latency.whole_rate, 0);
    console.clear();
    sweep_steps_lines(rows.data(), (int)rows.size(), TRUE);
    const size_t steps = text.find("Read steps: ");
    ASSERT_NE(steps, std::string::npos);
    EXPECT_EQ(console, text.substr(steps));
    EXPECT_NE(console.find("Latency steps: between 32 and 64 KB (+257%)."), std::string::npos);
}

// On Linux many cores' wide loads pass 2^32 KB/s: the integer rates are 64 bits there.
TEST(SweepSteps, RatesPast2To32) {
    const std::vector<sweep_row> rows =
        rows_of(join({times(9e9, 3), times(6e9, 3), times(6.1e9, 2)}), {});
    EXPECT_EQ(steps_text(rows, 0, kThreshold), "after 3 KB (-33%)");
}

// A fall's per cent is 100 * fall / upper rounded half up, worked out without a product wider
// than the rates: for any pair of plateaus, from small rates to those past 32 bits, and for
// falls of exactly an odd number of half per cents, where rounding turns on the last bit.
TEST(SweepSteps, FallsAreTheirPerCentsForAnyRates) {
    uint64_t seed = 2463534242;
    const auto next = [&seed](uint64_t below) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed % below;
    };
    for (int trial = 0; trial < 3000; trial++) {
        const uint64_t range = trial % 3 == 1 ? 1ull << 40 : 1ull << 31;
        uint64_t upper = 1000 + next(range - 1000), lower = 1 + next(upper * 93 / 100);
        if (trial % 3 == 2) {  // a fall of 7.5 % to 99.5 %
            const uint64_t unit = 1 + next(range / 200 - 1), halves = 15 + 2 * next(93);
            upper = 200 * unit;
            lower = upper - halves * unit;
        }
        const std::vector<sweep_row> rows =
            rows_of(join({times((double)upper, 4), times((double)lower, 4)}), {});
        const uint64_t want = (200 * (upper - lower) / upper + 1) / 2;
        EXPECT_EQ(steps_text(rows, 0, kThreshold), "after 4 KB (-" + std::to_string(want) + "%)")
            << upper << " to " << lower;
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
        EXPECT_EQ(rows[steps[0].upper].kilobytes, 16u) << trial;
        EXPECT_EQ(rows[steps[1].upper].kilobytes, 256u) << trial;
        EXPECT_NEAR(steps[0].percent, -20, 4) << trial;
        EXPECT_NEAR(steps[1].percent, -38, 4) << trial;
    }
}

}  // namespace
