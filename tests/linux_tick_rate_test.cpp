// The Linux program at tick rates beyond what the host's signals can follow one by one: each run
// ends in about the time it asks for, and Ctrl-C and a key still get through. On a terminal, as
// a person runs it, and several runs in a row, as a livelock came and went from run to run.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "report_check.h"
#include "run_program.h"

namespace {

const char* const read_title = "Test of RAM memory read throughput (64 kilobyte blocks)";
const char* const write_title = "Test of RAM memory write throughput (64 kilobyte blocks)";

// Each run asks for about 3 seconds (a 1-second calibration and two 1-second tests, with their
// overhead loops); a livelock would take minutes.
const double RUN_LIMIT_SECONDS = 15;

bool emulated() { return std::string(KESTREL_EMULATOR) != ""; }
// Under qemu the signals are the emulator's, delivered at its own moments: these runs would time
// qemu, not a host. The native build runs them.
#define SKIP_UNDER_QEMU() \
    if (emulated()) GTEST_SKIP() << "skipped under qemu: its signals are the emulator's own"

RunJob run_at(const char* scale, const char* test_time = "1") {
    RunJob job;
    job.launcher = split_words(KESTREL_EMULATOR);
    job.program = KESTREL_PROGRAM;
    job.env = {{"BMK_TICK_SCALE", scale}, {"BMK_TEST_TIME", test_time}, {"BMK_DELAY_TIME", "1"}};
    return job;
}

std::string without_returns(std::string text) {
    for (size_t at; (at = text.find('\r')) != std::string::npos;) text.erase(at, 1);
    return text;
}

bool modes_as_at_start(const PtyChild& child) {
    struct termios now;
    return pty_modes(child, &now) && now.c_lflag == child.initial.c_lflag &&
           now.c_cc[VMIN] == child.initial.c_cc[VMIN] &&
           now.c_cc[VTIME] == child.initial.c_cc[VTIME];
}

struct Scale {
    const char* scale;
    const char* ticks_per_second;  // as the speed line prints it
};
void PrintTo(const Scale& s, std::ostream* os) { *os << s.scale; }

class AtTickScale : public ::testing::TestWithParam<Scale> {};

TEST_P(AtTickScale, FiveRunsInARowEachEndWithTheWholeReport) {
    SKIP_UNDER_QEMU();
    const Scale& s = GetParam();
    for (int run = 1; run <= 5; run++) {
        PtyChild child;
        ASSERT_TRUE(pty_start(&child, run_at(s.scale)));
        const RunResult r = pty_finish(&child, RUN_LIMIT_SECONDS);
        EXPECT_TRUE(modes_as_at_start(child)) << "run " << run;
        pty_close(&child);
        ASSERT_TRUE(r.finished) << "scale " << s.scale << ", run " << run << " never ended\n"
                                << r.out;
        EXPECT_TRUE(r.exited && r.status == 0) << "run " << run;
        ReportExpect e;
        e.ticks_per_second = s.ticks_per_second;
        add_memory_tests(&e, "throughput", "64");
        EXPECT_EQ(check_report(without_notes(without_returns(r.out)), e), "")
            << "run " << run << "\n"
            << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Fast, AtTickScale,
                         ::testing::Values(Scale{"1000", "18206.48"}, Scale{"20000", "364129.64"},
                                           Scale{"32768", "596590.00"}),
                         [](const ::testing::TestParamInfo<Scale>& p) {
                             return std::string("scale_") + p.param.scale;
                         });

// The wake-up's cost is measured at start-up and after each test, and the floor it set holds
// the wake-ups inside the tests apart: no more of them than the floor allows, none of the
// measures' among them, and the floor at least a hundred times the latest cost (a measure
// raises it before the wake-ups would take more than 1 %). The figures are the host's; only
// their relations are checked.
TEST(AtScale1000, TheFloorFromTheMeasuredCostHoldsTheWakeUpsApart) {
    SKIP_UNDER_QEMU();
    RunJob job = run_at("1000");
    job.env.push_back({"KESTREL_PC_REPORT", "1"});
    job.timeout_seconds = RUN_LIMIT_SECONDS;
    const RunResult r = run_program(job);
    ASSERT_TRUE(r.finished) << r.out;
    ASSERT_EQ(r.status, 0) << r.err;
    static const std::regex costs(R"(^pc: a signal costs ([0-9.]+) us by the probes .*, )"
                                  R"(a wake-up ([0-9.]+) us end to end .*, floor ([0-9.]+) us$)");
    static const std::regex measures(
        R"(^pc: measuring the wake-up's cost took [0-9.]+ ms in (\d+) measures, .*)");
    static const std::regex watched(R"(^pc: watched ([0-9.]+) s: .*, (\d+) wake-ups, loss .*)");
    double cost_us = -1, floor_us = -1;
    int measure_count = -1;
    std::vector<std::pair<double, int>> spans;  // seconds, wake-ups
    for (const std::string& line : split_lines(r.err)) {
        std::smatch m;
        if (std::regex_match(line, m, costs)) {
            EXPECT_GT(std::stod(m[1]), 0) << line;
            cost_us = std::stod(m[2]);
            floor_us = std::stod(m[3]);
        } else if (std::regex_match(line, m, measures)) {
            measure_count = std::stoi(m[1]);
        } else if (std::regex_match(line, m, watched)) {
            spans.push_back({std::stod(m[1]), std::stoi(m[2])});
        }
    }
    ASSERT_GT(floor_us, 0) << r.err;
    EXPECT_EQ(measure_count, 3) << "start-up and after each of the two tests\n" << r.err;
    EXPECT_GE(floor_us, 100 * cost_us) << r.err;
    ASSERT_EQ(spans.size(), 3u) << "two tests and the span between them\n" << r.err;
    for (size_t i = 0; i < spans.size(); i += 2) {
        // Each wake-up comes at least the floor less two wake-ups' cost after the one before.
        const double spacing = (floor_us - 2 * cost_us) / 1e6;
        EXPECT_LE(spans[i].second, spans[i].first / spacing + 1) << r.err;
        EXPECT_GT(spans[i].second, 0) << r.err;
    }
}

// Ctrl-C in the middle of the read test's loops ends the run at once, typed at the terminal (to
// the process group) or sent by kill (to the process): a wake-up in progress holds it off only
// until its handler returns.
TEST(AtTheHighestTickScale, CtrlCEndsTheRunAtOnceWithTheTerminalPutBack) {
    SKIP_UNDER_QEMU();
    for (const bool typed : {true, false}) {
        const char* what = typed ? "typed" : "kill -INT";
        PtyChild child;
        ASSERT_TRUE(pty_start(&child, run_at("32768", "30")));
        ASSERT_TRUE(pty_wait_for(&child, std::string(read_title) + "\r\n", RUN_LIMIT_SECONDS))
            << what << "\n"
            << child.seen;
        if (typed) {
            pty_send(&child, "\x03");
        } else {
            kill(child.pid, SIGINT);
        }
        const RunResult r = pty_finish(&child, RUN_LIMIT_SECONDS);
        EXPECT_TRUE(modes_as_at_start(child)) << what;
        pty_close(&child);
        ASSERT_TRUE(r.finished) << what << ": the 30-second test ran on\n" << r.out;
        EXPECT_TRUE(r.exited && r.status == 0) << what;
        const std::string out = without_returns(r.out);
        const size_t title = out.find(std::string("\n") + read_title + "\n");
        ASSERT_NE(title, std::string::npos) << out;
        EXPECT_EQ(out.size(), title + strlen(read_title) + 2) << what << ": more after the title\n"
                                                              << out;
    }
}

// A key typed during the read test ends the run at the next benchmark boundary: the read test's
// report is whole, the write test never starts.
TEST(AtTheHighestTickScale, AKeyEndsTheRunAtTheNextBoundary) {
    SKIP_UNDER_QEMU();
    PtyChild child;
    ASSERT_TRUE(pty_start(&child, run_at("32768", "2")));
    ASSERT_TRUE(pty_wait_for(&child, std::string(read_title) + "\r\n", RUN_LIMIT_SECONDS))
        << child.seen;
    pty_send(&child, "x");
    const RunResult r = pty_finish(&child, RUN_LIMIT_SECONDS);
    EXPECT_TRUE(modes_as_at_start(child));
    pty_close(&child);
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_TRUE(r.exited && r.status == 0);
    ReportExpect e;
    e.ticks_per_second = "596590.00";
    e.test_time = 2;
    BenchExpect read;
    read.title = read_title;
    e.benches = {read};
    EXPECT_EQ(check_report(without_notes(without_returns(r.out)), e), "") << r.out;
    EXPECT_EQ(r.out.find(write_title), std::string::npos);
}

// Stopped by Ctrl-Z early in the read test's 8-second loop and continued by fg 4 seconds later:
// the edges owed for the stop come in bounded batches as soon as it goes on, so the loop ends
// about 4 seconds after fg, not 8, and the run ends with its whole report.
TEST(AtTheHighestTickScale, AfterCtrlZAndFgTheTicksCatchUpWithTheClock) {
    SKIP_UNDER_QEMU();
    PtyChild child;
    ASSERT_TRUE(pty_start(&child, run_at("32768", "8"), Seat::foreground_job));
    ASSERT_TRUE(pty_wait_for(&child, std::string(read_title) + "\r\n", RUN_LIMIT_SECONDS))
        << child.seen;
    pty_send(&child, "\x1a");
    ASSERT_EQ(pty_job_stopped(&child, RUN_LIMIT_SECONDS), SIGTSTP) << child.seen;
    sleep(4);
    pty_continue(&child, true);
    const auto continued = std::chrono::steady_clock::now();
    ASSERT_TRUE(pty_wait_for(&child, write_title, RUN_LIMIT_SECONDS)) << child.seen;
    const std::chrono::duration<double> read_rest = std::chrono::steady_clock::now() - continued;
    const RunResult r = pty_finish(&child, 2 * RUN_LIMIT_SECONDS);
    EXPECT_TRUE(modes_as_at_start(child));
    pty_close(&child);
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_TRUE(r.exited && r.status == 0);
    // The loop's rest and its overhead loop; 8 seconds and more had the stop's ticks been lost.
    EXPECT_LT(read_rest.count(), 6.5);
    ReportExpect e;
    e.ticks_per_second = "596590.00";
    e.test_time = 8;
    add_memory_tests(&e, "throughput", "64");
    std::vector<BenchFigures> figures;
    EXPECT_EQ(check_report(without_notes(without_returns(r.out)), e, &figures), "") << r.out;
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_TRUE(figures[0].conflict) << "the stop went unseen";
}

}  // namespace
