// The size sweep's pure parts: the setting, the series of sizes, the bar and the summary text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_console.h"

#include "progress.h"
#include "setting_table.h"
#include "sweep.h"

namespace {

std::vector<uint32_t> series(uint32_t largest_kb) {
    uint32_t sizes[SWEEP_SIZES_MAX + 1];
    sizes[SWEEP_SIZES_MAX] = 0xDEADBEEF;  // nothing is written past the end
    const int count = sweep_series(largest_kb, sizes);
    EXPECT_EQ(sizes[SWEEP_SIZES_MAX], 0xDEADBEEF);
    return std::vector<uint32_t>(sizes, sizes + count);
}

TEST(Sweep, SettingIsHeldAtTheLargest32BitArea) {
    EXPECT_EQ(sweep_setting(0), 0u);
    EXPECT_EQ(sweep_setting(16), 16u);
    EXPECT_EQ(sweep_setting(4194303), 4194303u);
    EXPECT_EQ(sweep_setting(4194304), 4194303u);
    EXPECT_EQ(sweep_setting(4294967295u), 4194303u);
}

TEST(Sweep, SeriesIsEveryDoublingAndThePointBetween) {
    const std::vector<uint32_t> to_64 = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};
    std::vector<uint32_t> to_600 = to_64;
    for (uint32_t kb : {96, 128, 192, 256, 384, 512}) to_600.push_back(kb);
    struct Case {
        uint32_t largest;
        std::vector<uint32_t> sizes;
    };
    const Case cases[] = {
        {0, {}},           {1, {1}},    {2, {1, 2}}, {3, {1, 2, 3}},
        {5, {1, 2, 3, 4}}, {64, to_64}, {65, to_64}, {600, to_600},
    };
    for (const Case& c : cases) EXPECT_EQ(series(c.largest), c.sizes) << c.largest;

    // The largest setting: all 43 sizes, up to 3 MB * 1024 with every size's bytes in 32 bits.
    const std::vector<uint32_t> all = series(4194303);
    ASSERT_EQ(all.size(), (size_t)SWEEP_SIZES_MAX);
    EXPECT_EQ(all.back(), 3145728u);
    EXPECT_EQ(all[all.size() - 2], 2097152u);
    for (size_t i = 1; i < all.size(); i++) {
        const uint32_t expected = (i % 2 == 1) ? 1u << ((i + 1) / 2) : 3u << (i / 2 - 1);
        EXPECT_EQ(all[i], expected) << i;
    }
}

TEST(Sweep, BarIsTheRateAgainstTheFastestRounded) {
    struct Case {
        integer_rate rate, fastest;
        int16_t bar;
    };
    const Case cases[] = {
        {100, 100, 36},
        {50, 100, 18},
        {1, 100, 0},  // 0.36 marks round down
        {1, 72, 1},   // 0.5 rounds up
        {3, 160, 1},
        {5, 144, 1},  // 1.25 rounds down
        {7, 144, 2},  // 1.75 up
        {0, 100, 0},
        {100, 0, 0},  // no fastest, no bar
        {-5, 100, 0},
        {200, 100, 36},
        {2147483647, 2147483647, 36},
        // Rates past 2^24 are halved together before the product: still the right mark.
        {1073741823, 2147483647, 18},
        {536870912, 2147483647, 9},
        {100000000, 200000000, 18},
        // Many cores' wide loads pass 2^31 and 2^32 kilobytes a second on Linux.
        {2147483648LL, 2147483648LL, 36},
        {3000000000LL, 6000000000LL, 18},
        {8000000000LL, 4294967296LL, 36},
        {1000000000000LL, 6000000000000LL, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sweep_bar_length(c.rate, c.fastest, SWEEP_BAR_WIDTH), c.bar)
            << c.rate << " / " << c.fastest;
    }
    // The narrower bar beside a latency column: 26 marks at the fastest, 13 at half, 0.5 up.
    EXPECT_EQ(SWEEP_LATENCY_BAR_WIDTH, 26);
    EXPECT_EQ(sweep_bar_length(100, 100, SWEEP_LATENCY_BAR_WIDTH), 26);
    EXPECT_EQ(sweep_bar_length(50, 100, SWEEP_LATENCY_BAR_WIDTH), 13);
    EXPECT_EQ(sweep_bar_length(1, 52, SWEEP_LATENCY_BAR_WIDTH), 1);
    EXPECT_EQ(sweep_bar_length(3000000000LL, 6000000000LL, SWEEP_LATENCY_BAR_WIDTH), 13);
}

bench_result measured(double rate, int16_t confidence = 100, Boolean conflict = FALSE) {
    bench_result r;
    r.measured = TRUE;
    r.conflict = conflict;
    r.confidence = confidence;
    r.rate = rate;
    r.whole_rate = (integer_rate)rate;
    return r;
}

bench_result conflicted(double rate, int16_t confidence = 100) {
    return measured(rate, confidence, TRUE);
}

bench_result not_measured() {
    bench_result r = {};
    r.measured = FALSE;
    return r;
}

std::string heading(int sizes, int conflicted) {
    return "\nSweep summary in KB/sec: " + std::to_string(sizes) + " sizes, " +
           std::to_string(conflicted) +
           " of them conflicted in all 3 runs.\n"
           "* marks a confidence below 100%, ! a conflict warning in every run.\n"
           "     KB            read           write\n";
}

std::string bar(size_t marks) { return marks ? "  " + std::string(marks, '#') : ""; }

TEST(Sweep, SummaryHasOneLinePerSizeWithRatesMarksAndBars) {
    const sweep_row rows[] = {
        {1, {measured(4000000.125), measured(2000000.5)}, {}},
        {2, {measured(3000000.0), measured(1999999.9994)}, {}},
        {3, {measured(1000.0, 99), measured(900.0)}, {}},  // marked: read below 100 %
        {4, {measured(500.0), measured(400.0, 5)}, {}},    // marked: write below 100 %
        {6, {not_measured(), measured(300.0)}, {}},        // the read test's area was refused
        {8, {measured(2000000.0), not_measured()}, {}},    // a key ended it before the write
    };
    console.clear();
    sweep_summary(rows, 6);
    const std::string expected = heading(6, 0) + "      1       4000000.125     2000000.500" +
                                 bar(36) + "\n" + "      2       3000000.000     1999999.999" +
                                 bar(27) + "\n" +
                                 "      3*         1000.000         900.000\n"
                                 "      4*          500.000         400.000\n"
                                 "      6                 -         300.000\n"
                                 "      8       2000000.000               -" +
                                 bar(18) + "\n" +
                                 "Read steps: none found.\n"
                                 "Write steps: none found.\n";
    EXPECT_EQ(console, expected);
}

// "*" and "!" stand right after the digits, in that order, whichever test earned them; a test
// that gave no rate earns neither.
TEST(Sweep, SummaryMarksConflictsApartFromLowConfidence) {
    const sweep_row rows[] = {
        {16, {conflicted(1000.0), measured(1000.0)}, {}},        // a conflict alone
        {24, {measured(1000.0), conflicted(1000.0, 42)}, {}},    // both, from the write test
        {32, {measured(1000.0, 99), conflicted(1000.0)}, {}},    // both, one from each test
        {48, {measured(1000.0, 7), measured(1000.0, 100)}, {}},  // low confidence alone
        {64, {not_measured(), conflicted(1000.0, 3)}, {}},       // both, beside a missing rate
        {96, {measured(1000.0), measured(1000.0)}, {}},          // neither
        {128, {conflicted(1000.0, 100), not_measured()}, {}},
    };
    console.clear();
    sweep_summary(rows, 7);
    const std::string expected =
        heading(7, 5) + "     16!         1000.000        1000.000" + bar(36) + "\n" +
        "     24*!        1000.000        1000.000" + bar(36) + "\n" +
        "     32*!        1000.000        1000.000" + bar(36) + "\n" +
        "     48*         1000.000        1000.000" + bar(36) + "\n" +
        "     64*!               -        1000.000\n"
        "     96          1000.000        1000.000" +
        bar(36) + "\n" + "    128!         1000.000               -" + bar(36) + "\n";
    EXPECT_EQ(console.substr(0, expected.size()), expected);
}

// Rates pass 2^31 KB/s with many threads of wide loads: up to 10^11 KB/s keeps to its columns.
TEST(Sweep, SummaryLinesFit80ColumnsAtTheWidestRates) {
    const sweep_row rows[] = {
        {3145728, {conflicted(99999999999.999, 50), conflicted(99999999999.999, 50)}, {}},
    };
    console.clear();
    sweep_summary(rows, 1);
    size_t start = 0;
    for (size_t end = console.find('\n'); end != std::string::npos;
         start = end + 1, end = console.find('\n', start)) {
        EXPECT_LE(end - start, 80u) << console.substr(start, end - start);
    }
    EXPECT_NE(console.find("\n3145728*! 99999999999.999 99999999999.999" + bar(36) + "\n"),
              std::string::npos)
        << console;
}

// A fake run of tests: for each benchmark of the table, whether its first, second, third run
// gives the conflict warning; each run's rate is 1000 times its number, from 1, so that the
// result shows which run it came from.
struct FakeRuns {
    std::vector<bool> conflicts[BENCHMARK_MAX];
    int calls[BENCHMARK_MAX];
};
FakeRuns fake;

void fake_measure(bench_ptr curr_bench, const run_context*, Boolean*, bench_result* result) {
    const int b = curr_bench == benchmarks[0] ? 0 : curr_bench == benchmarks[1] ? 1 : 2;
    const int run = fake.calls[b]++;
    pf_printf("run %d of test %d\n", run + 1, b);
    *result =
        measured(1000.0 * (run + 1), 100,
                 run < (int)fake.conflicts[b].size() && fake.conflicts[b][run] ? TRUE : FALSE);
}

// A conflicted test is run again, up to three runs in all; the result is the first clean run,
// or where none was clean the first, with its conflict kept. Every run is counted for the
// progress line, the retries as tests beyond those planned.
TEST(Sweep, ConflictedTestIsRunAgainAndTheFirstCleanRunCounts) {
    struct Case {
        std::vector<bool> read, write;  // conflicts of each run
        int16_t tries;
        int read_runs, write_runs;
        double read_rate, write_rate;
        bool read_conflict, write_conflict;
    };
    const Case cases[] = {
        {{false}, {false}, 3, 1, 1, 1000, 1000, false, false},
        {{true, false}, {false}, 3, 2, 1, 2000, 1000, false, false},
        {{true, true, false}, {true, false}, 3, 3, 2, 3000, 2000, false, false},
        {{true, true, true}, {false}, 3, 3, 1, 1000, 1000, true, false},
        {{false}, {true, true, true, false}, 3, 1, 3, 1000, 1000, false, true},
        {{true, false}, {true}, 1, 1, 1, 1000, 1000, true, true},  // a single run: no retry
    };
    for (const Case& c : cases) {
        fake = {{c.read, c.write, {}}, {0, 0, 0}};
        progress_start(BENCHMARK_COUNT, 10, 1);
        run_context ctx = {1000, 18.2, 10};
        bench_result results[BENCHMARK_COUNT];
        console.clear();
        EXPECT_EQ(walk_benchmarks(&ctx, fake_measure, FALSE, results, BENCHMARK_COUNT, c.tries),
                  BENCHMARK_COUNT);
        const std::string where = "case " + std::to_string(&c - cases);
        EXPECT_EQ(fake.calls[0], c.read_runs) << where;
        EXPECT_EQ(fake.calls[1], c.write_runs) << where;
        EXPECT_EQ(results[0].rate, c.read_rate) << where;
        EXPECT_EQ(results[1].rate, c.write_rate) << where;
        EXPECT_EQ(results[0].conflict == TRUE, c.read_conflict) << where;
        EXPECT_EQ(results[1].conflict == TRUE, c.write_conflict) << where;
        EXPECT_EQ(progress.done, c.read_runs + c.write_runs) << where;
        EXPECT_EQ(progress.total, c.read_runs + c.write_runs) << where;
    }
}

// In a sweep every run's report stays in order, and the summary counts the sizes whose rows
// kept a conflict through all three runs.
TEST(Sweep, SweepKeepsEveryRunAndCountsTheSizesThatStayedConflicted) {
    fake = {{{true, false, true, true, true}, {false, false, false}, {}}, {0, 0, 0}};
    progress_start(BENCHMARK_COUNT, 10, 1);
    run_context ctx = {1000, 18.2, 10};
    console.clear();
    run_sweep(&ctx, fake_measure, 1, FALSE, 3);
    EXPECT_EQ(console.substr(0, console.find("\nSweep summary")),
              "run 1 of test 0\nrun 2 of test 0\nrun 1 of test 1\n"                   // 1 KB
              "run 3 of test 0\nrun 4 of test 0\nrun 5 of test 0\nrun 2 of test 1\n"  // 2 KB
              "run 6 of test 0\nrun 3 of test 1\n");                                  // 3 KB
    EXPECT_NE(console.find(heading(3, 1) + "      1          2000.000        1000.000"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("\n      2!         3000.000        2000.000"), std::string::npos)
        << console;
    EXPECT_NE(console.find("\n      3          6000.000        3000.000"), std::string::npos)
        << console;
    EXPECT_EQ(progress.total, 9);
}

// A latency that stays put, then rises to a higher plateau, is a step up, its rise named from
// the rates' fall; a row whose latency test gave no figure shows "-", and its conflict marks
// the row as the other tests' do.
TEST(Sweep, LatencyColumnAndItsStepsUp) {
    std::vector<sweep_row> rows;
    const uint32_t sizes[] = {16, 24, 32, 48, 64, 96, 128, 192};
    for (uint32_t kb : sizes) {
        sweep_row row = {kb, {measured(1000.0), measured(1000.0)}, {}};
        // 1.0 ns a load up to 48 KB, then 3.3 ns: the rate falls by 70 %, the latency rises
        // by 233 %.
        row.latency.whole_rate = kb <= 48 ? 1000000 : 300000;
        rows.push_back(row);
    }
    rows[7].latency.whole_rate = 0;                       // no figure
    rows[6].latency.marks = SWEEP_MARK_CONFLICT;          // counted by no step
    console.clear();
    sweep_summary(rows.data(), (int)rows.size(), TRUE);
    EXPECT_NE(console.find("     KB            read           write   latency\n"), std::string::npos)
        << console;
    EXPECT_NE(console.find("\n     48          1000.000        1000.000       1.0  "),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("\n     64          1000.000        1000.000       3.3  "),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("\n    128!         1000.000        1000.000       3.3  "),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("\n    192          1000.000        1000.000         -  "),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("\nRead steps: none found.\nWrite steps: none found.\n"
                           "Latency steps: after 48 KB (+233%).\n"),
              std::string::npos)
        << console;
    // Every row within 79 columns, the narrower bar and all.
    size_t start = 0;
    for (size_t end = console.find('\n'); end != std::string::npos;
         start = end + 1, end = console.find('\n', start)) {
        EXPECT_LE(end - start, 79u) << console.substr(start, end - start);
    }
}

}  // namespace
