// The harness's own logic: the title, the report from measured values, and the calls it makes
// of a benchmark's descriptor. The console and the clock's polls are stand-ins here.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "captured_console.h"

#include "arith.h"
#include "measure.h"
#include "report.h"
#include "title.h"

// Stand-ins for the console, the polls and the platform's watch of the machine, recording what
// the harness does with them.
static std::vector<std::string> calls;
static std::vector<int32_t> time_clock_results;
static int machine_taken_result;

extern "C" {
int pf_machine_taken(void) {
    calls.push_back("taken?");
    return machine_taken_result;
}
int32_t TIME_CLOCK(void) {
    calls.push_back("TIME_CLOCK");
    const int32_t counts = time_clock_results.front();
    time_clock_results.erase(time_clock_results.begin());
    return counts;
}
void WAIT_CLOCK(void) {}
}

namespace {

TEST(Title, JoinsTheArgumentsWithSingleSpaces) {
    char title[TITLE_SIZE];
    char prog[] = "kestrel", a[] = "My", b[] = "Box  486", empty[] = "";
    char* none[] = {prog};
    build_title(title, 1, none);
    EXPECT_STREQ(title, "");
    char* two[] = {prog, a, b};
    build_title(title, 3, two);
    EXPECT_STREQ(title, "My Box  486");
    char* with_empty[] = {prog, a, empty, b};
    build_title(title, 4, with_empty);
    EXPECT_STREQ(title, "My  Box  486");
}

TEST(Title, IsCutAt127Characters) {
    char title[TITLE_SIZE + 16];
    memset(title, '#', sizeof title);
    std::string long_arg(200, 'a');
    char prog[] = "kestrel";
    char* args[] = {prog, long_arg.data()};
    build_title(title, 2, args);
    EXPECT_EQ(strlen(title), 127u);
    EXPECT_EQ(title[TITLE_SIZE], '#') << "nothing written past the 128 bytes";

    // Many empty arguments: each adds its space until the title is full, no further.
    std::vector<char*> many(70000, prog);
    char blank[] = "";
    for (size_t i = 1; i < many.size(); i++) many[i] = blank;
    build_title(title, (int)many.size(), many.data());
    EXPECT_EQ(std::string(title), std::string(127, ' '));
}

// A cut that would split a UTF-8 character backs off to its first byte; a title that fits is
// never touched, whatever its bytes (code page 437 under DOS, where no cut can happen).
TEST(Title, ACutNeverSplitsAUtf8Character) {
    const std::string a124(124, 'a'), a125(125, 'a'), a126(126, 'a');
    const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC", bird = "\xF0\x9F\x90\xA6";
    struct Case {
        std::vector<std::string> args;
        std::string title;
    } cases[] = {
        {{a126 + e_acute}, a126},                                // 1 of 2 bytes would fit
        {{a125 + euro}, a125},                                   // 2 of 3
        {{a126 + euro}, a126},                                   // 1 of 3
        {{a124 + bird}, a124},                                   // 3 of 4
        {{a125 + e_acute + "b"}, a125 + e_acute},                // the cut falls after a whole one
        {{a125, e_acute}, a125 + " "},                           // in the argument after a space
        {{a125 + e_acute + "\x80"}, a125 + e_acute},             // a stray continuation byte next
        {{std::string(130, '\x80')}, std::string(127, '\x80')},  // no character start to go to
        {{std::string(127, '\x82')}, std::string(127, '\x82')},  // full, no cut: every byte kept
        {{a126 + "\xC3"}, a126 + "\xC3"},                        // the whole argument fits
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = c.args;
        std::string prog = "kestrel";
        std::vector<char*> argv = {&prog[0]};
        for (std::string& w : words) argv.push_back(&w[0]);
        char title[TITLE_SIZE];
        build_title(title, (int)argv.size(), argv.data());
        EXPECT_EQ(std::string(title), c.title) << "case " << (&c - cases);
    }
}

// With 16 ticks a second and 1000 counts a tick every figure below is exact in binary.
const run_context exact = {1000, 16.0, 160};

std::string report(const bench_measure& m, const run_context& ctx, Boolean detail,
                   Boolean* raised = nullptr) {
    char text[1024];
    Boolean detail_rpt = detail;
    bench_figures figures;
    bench_report(text, sizeof text, &m, &ctx, "kilobyte", &detail_rpt, &figures);
    if (raised) *raised = detail_rpt;
    return text;
}

TEST(Report, SummaryAndDetailForms) {
    // Measuring loop ends half a tick in, overhead loop 16 ticks and a quarter.
    const bench_measure m = {1000, 160, 500, 16, 750, 64.0, FALSE};
    Boolean raised;
    EXPECT_EQ(report(m, exact, FALSE, &raised),
              "Test ran 1000 times in 9.02 seconds.\n"
              "Execution rate: 7098.787 kilobytes/sec; 140.869 \xC2\xB5sec/kilobyte "
              "(100% confidence)\n");
    EXPECT_EQ(raised, FALSE);
    EXPECT_EQ(report(m, exact, TRUE),
              "     1000 iterations in 10.031 seconds (160 ticks; 500 counts).\n"
              "Overhead accounted for   1.016 seconds ( 16 ticks; 250 counts).\n"
              "Benchmark accounted for  9.016 seconds (144 ticks; 250 counts).\n"
              "Execution rate: 7098.787 kilobytes/sec; 140.869 \xC2\xB5sec/kilobyte "
              "(100% confidence)\n");
}

TEST(Report, ConfidenceIsTheNetTicksLimitedTo100) {
    struct Case {
        int32_t net_ticks;
        int16_t confidence;
        bool meaningless;
    } cases[] = {{101, 100, false}, {100, 100, false}, {5, 5, false}, {4, 4, true}, {0, 0, true}};
    for (const Case& c : cases) {
        // No passed counts in either loop: the net time is exactly net_ticks.
        const run_context ctx = {1000, 16.0, c.net_ticks};
        const bench_measure m = {10, c.net_ticks, 1000, 0, 1000, 64.0, FALSE};
        bench_figures f;
        bench_compute(&m, &ctx, &f);
        EXPECT_EQ(f.ticks_ran, c.net_ticks);
        EXPECT_EQ(f.confidence, c.confidence) << c.net_ticks;
        EXPECT_EQ(f.meaningless != FALSE, c.meaningless) << c.net_ticks;
        if (!c.meaningless) {
            EXPECT_DOUBLE_EQ(f.rate, 10 * 64.0 / (c.net_ticks / 16.0));
        }
    }
}

TEST(Report, LowConfidenceForcesTheDetailAndZeroRate) {
    const run_context ctx = {1000, 16.0, 4};
    const bench_measure m = {10, 4, 1000, 0, 1000, 64.0, FALSE};
    Boolean raised;
    EXPECT_EQ(report(m, ctx, FALSE, &raised),
              "Overhead accounted for too much time.\n"
              "The results of this benchmark are meaningless.\n"
              "       10 iterations in  0.250 seconds (  4 ticks; 0 counts).\n"
              "Overhead accounted for   0.000 seconds (  0 ticks; 0 counts).\n"
              "Benchmark accounted for  0.250 seconds (  4 ticks; 0 counts).\n"
              "Execution rate: 0.000 kilobytes/sec; 0.000 \xC2\xB5sec/kilobyte (4% confidence)\n");
    EXPECT_EQ(raised, TRUE);
}

TEST(Report, NegativeNetTimeTruncatesTowardZero) {
    // 10 ticks measured, 10.75 ticks of overhead: -0.75 ticks net.
    const run_context ctx = {1000, 16.0, 10};
    const bench_measure m = {10, 10, 1000, 10, 250, 64.0, FALSE};
    bench_figures f;
    bench_compute(&m, &ctx, &f);
    EXPECT_EQ(f.time_ran, -0.046875);
    EXPECT_EQ(f.ticks_ran, 0);
    EXPECT_EQ(f.ran_counts, -750);
    EXPECT_EQ(f.confidence, 0);
    EXPECT_NE(report(m, ctx, FALSE)
                  .find("Benchmark accounted for -0.047 seconds (  0 ticks; -750 counts).\n"),
              std::string::npos);
}

TEST(Report, ConflictBlockComesFirstAndForcesTheDetail) {
    const std::string block =
        "\n"
        "Subsequent measurements conflict with the basic system speed.\n"
        "Your system is probably running something in the background.\n"
        "Please try again when things have quieted down.\n"
        "So don't take the following results too seriously.\n"
        "\n";
    // A count equal to full_counts is no conflict; one above it, from either loop, is.
    const bench_measure equal = {1000, 160, 1000, 16, 1000, 64.0, FALSE};
    EXPECT_EQ(report(equal, exact, FALSE).rfind("Test ran", 0), 0u);

    const bench_measure above_bench = {1000, 160, 1001, 16, 750, 64.0, FALSE};
    Boolean raised;
    const std::string text = report(above_bench, exact, FALSE, &raised);
    EXPECT_EQ(text.rfind(block, 0), 0u) << text;
    EXPECT_EQ(raised, TRUE);
    EXPECT_NE(text.find("(160 ticks; -1 counts).\n"), std::string::npos) << text;

    const bench_measure above_ohead = {1000, 160, 500, 16, 1001, 64.0, FALSE};
    EXPECT_NE(report(above_ohead, exact, FALSE).find(block + "     1000 iterations"),
              std::string::npos);

    // The platform saw the machine taken away, though no count shows it: the same block.
    const bench_measure taken = {1000, 160, 500, 16, 750, 64.0, TRUE};
    EXPECT_EQ(report(taken, exact, FALSE, &raised),
              block +
                  "     1000 iterations in 10.031 seconds (160 ticks; 500 counts).\n"
                  "Overhead accounted for   1.016 seconds ( 16 ticks; 250 counts).\n"
                  "Benchmark accounted for  9.016 seconds (144 ticks; 250 counts).\n"
                  "Execution rate: 7098.787 kilobytes/sec; 140.869 \xC2\xB5sec/kilobyte "
                  "(100% confidence)\n");
    EXPECT_EQ(raised, TRUE);

    // Both at once: the conflict block, then the low-confidence lines, then the detail.
    const run_context short_ctx = {1000, 16.0, 2};
    const bench_measure both = {10, 2, 1001, 0, 1000, 64.0, FALSE};
    const std::string both_text = report(both, short_ctx, FALSE);
    EXPECT_EQ(both_text.rfind(block + "Overhead accounted for too much time.\n"
                                      "The results of this benchmark are meaningless.\n"
                                      "       10 iterations",
                              0),
              0u)
        << both_text;
}

TEST(Report, NoDivisorGivesNoNanOrInfinity) {
    // No calibrated counts at all, and an area of no whole kilobyte.
    const run_context no_counts = {0, 16.0, 160};
    const bench_measure m = {1000, 160, 0, 16, 0, 0.0, FALSE};
    const std::string text = report(m, no_counts, FALSE);
    EXPECT_EQ(text,
              "Test ran 1000 times in 9.00 seconds.\n"
              "Execution rate: 0.000 kilobytes/sec; 0.000 \xC2\xB5sec/kilobyte "
              "(100% confidence)\n");
    const bench_measure counted = {1000, 160, 7, 16, 3, 64.0, FALSE};
    const std::string conflict = report(counted, no_counts, FALSE);
    EXPECT_EQ(conflict.find("nan"), std::string::npos) << conflict;
    EXPECT_EQ(conflict.find("inf"), std::string::npos) << conflict;
}

TEST(Report, NetTicksBeyond32BitsKeepTheLowHalf) {
    // 2147483647 ticks measured against an overhead count wrapped to -2147483647: a net time of
    // 4294967294 ticks, whose 64-bit integer has -2 in its low half.
    const run_context ctx = {1000, 16.0, 2147483647};
    const bench_measure m = {1000, 2147483647, 1000, -2147483647, 1000, 64.0, FALSE};
    bench_figures f;
    bench_compute(&m, &ctx, &f);
    EXPECT_EQ(f.ticks_ran, -2);
    EXPECT_EQ(f.confidence, 0);
}

TEST(Arith, RealToInt32TruncatesThrough64Bits) {
    EXPECT_EQ(real_to_int32(ext_from_double(2.9)), 2);
    EXPECT_EQ(real_to_int32(ext_from_double(-0.7)), 0);
    EXPECT_EQ(real_to_int32(ext_from_double(-2.9)), -2);
    EXPECT_EQ(real_to_int32(ext_from_double(4294967298.5)), 2);
    EXPECT_EQ(real_to_int32(ext_from_double(2147483648.0)), INT32_MIN);
    // Beyond 64 bits, and NaN, the x87's integer indefinite: low half 0.
    EXPECT_EQ(real_to_int32(ext_from_double(1e30)), 0);
    EXPECT_EQ(real_to_int32(ext_from_double(-1e30)), 0);
    EXPECT_EQ(real_to_int32(ext_from_double(__builtin_nan(""))), 0);
    EXPECT_EQ(wrap_sub(INT32_MIN, 1), INT32_MAX);
    EXPECT_EQ(wrap_add(INT32_MAX, 1), INT32_MIN);
}

// A benchmark whose operations log their calls.
Boolean init_result;
int32_t fake_null_b(int32_t times) {
    calls.push_back("null_b(" + std::to_string(times) + ")");
    return 3;
}
bench_struct fake_bench;
Boolean fake_init() {
    calls.push_back("init");
    fake_bench.bench_null = fake_null_b;  // as a memory test picks its overhead loop
    return init_result;
}
int32_t fake_ticks_run;  // what the loop hands back as the ticks it ran; -1 leaves them
int32_t fake_run(int32_t* ticks_run) {
    calls.push_back("run(" + std::to_string(*ticks_run) + ")");
    if (fake_ticks_run >= 0) *ticks_run = fake_ticks_run;
    return 77;
}
int32_t fake_null_a(int32_t) {
    calls.push_back("null_a");
    return 0;
}
double fake_term() {
    calls.push_back("term");
    return 2.0;
}

void reset_fake() {
    fake_bench = {"Fake test", "widget", fake_init, fake_run, fake_null_a, fake_term};
    fake_ticks_run = -1;
    calls.clear();
    console.clear();
}

TEST(Measure, FailedInitSkipsEverythingElse) {
    reset_fake();
    init_result = FALSE;
    Boolean detail = FALSE;
    bench_result result;
    result.measured = TRUE;
    measure_and_report(&fake_bench, &exact, &detail, &result);
    EXPECT_EQ(calls, std::vector<std::string>{"init"});
    EXPECT_EQ(console, "Aborting: Fake test\n");
    EXPECT_FALSE(result.measured);
}

// The machine is watched from before the first loop to after the second TIME_CLOCK, and nothing
// comes between a loop and its TIME_CLOCK.
TEST(Measure, CallsTheOperationsInOrderWithTheLoopsTimedAtOnce) {
    reset_fake();
    init_result = TRUE;
    time_clock_results = {500, 750};
    machine_taken_result = 0;
    Boolean detail = FALSE;
    bench_result result;
    measure_and_report(&fake_bench, &exact, &detail, &result);
    EXPECT_EQ(calls, (std::vector<std::string>{"init", "taken?", "run(160)", "TIME_CLOCK",
                                               "null_b(77)", "TIME_CLOCK", "taken?", "term"}));
    EXPECT_EQ(console.rfind("\nFake test\nTest ran 77 times in ", 0), 0u) << console;
    EXPECT_NE(console.find(" widgets/sec; "), std::string::npos) << console;
    EXPECT_NE(console.find("sec/widget (100% confidence)\n"), std::string::npos) << console;
    // What the sweep's summary keeps is what the report printed.
    ASSERT_TRUE(result.measured);
    EXPECT_EQ(result.confidence, 100);
    char rate[400];
    snprintf(rate, sizeof rate, "Execution rate: %0.3f widgets/sec", result.rate);
    EXPECT_NE(console.find(rate), std::string::npos) << console;
    EXPECT_EQ(result.whole_rate, (integer_rate)result.rate);
}

// A loop that ended early at its iteration limit is timed by the ticks it ran, on the first
// detailed line too; the rest of the arithmetic goes on from there as for any other run.
TEST(Measure, ALoopThatEndsEarlyIsTimedByTheTicksItRan) {
    reset_fake();
    init_result = TRUE;
    time_clock_results = {500, 750};
    machine_taken_result = 0;
    fake_ticks_run = 40;
    Boolean detail = TRUE;
    bench_result result;
    measure_and_report(&fake_bench, &exact, &detail, &result);
    EXPECT_EQ(console,
              "\nFake test\n"
              "       77 iterations in  2.531 seconds ( 40 ticks; 500 counts).\n"
              "Overhead accounted for   0.203 seconds (  3 ticks; 250 counts).\n"
              "Benchmark accounted for  2.328 seconds ( 37 ticks; 250 counts).\n"
              "Execution rate: 66.148 widgets/sec; 15117.695 \xC2\xB5sec/widget "
              "(37% confidence)\n");
}

TEST(Measure, AMachineTakenAwayGivesTheConflictBlock) {
    reset_fake();
    init_result = TRUE;
    time_clock_results = {500, 750};
    machine_taken_result = 1;
    Boolean detail = FALSE;
    bench_result result;
    measure_and_report(&fake_bench, &exact, &detail, &result);
    EXPECT_EQ(console.rfind("\nFake test\n\nSubsequent measurements conflict with the basic "
                            "system speed.\n",
                            0),
              0u)
        << console;
    EXPECT_EQ(detail, TRUE);
}

}  // namespace
