// The Linux program end to end: run with short settings, its whole output checked line by line.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "report_check.h"
#include "run_program.h"

namespace {

const char* const read_title_64 = "Test of RAM memory read throughput (64 kilobyte blocks)";
const char* const write_title_64 = "Test of RAM memory write throughput (64 kilobyte blocks)";

BenchExpect bench(const std::string& title) {
    BenchExpect b;
    b.title = title;
    return b;
}

BenchExpect aborted(const std::string& title, const std::string& message) {
    BenchExpect b = bench(title);
    b.aborted = true;
    b.failure_message = message;
    return b;
}

bool emulated() { return std::string(KESTREL_EMULATOR) != ""; }

bool sanitized() {
#ifdef KESTREL_SANITIZED
    return true;
#else
    return false;
#endif
}

RunJob short_run(std::vector<std::pair<std::string, std::string>> env = {}) {
    RunJob job;
    job.launcher = split_words(KESTREL_EMULATOR);
    job.program = KESTREL_PROGRAM;
    job.env = {{"BMK_TEST_TIME", "1"}, {"BMK_DELAY_TIME", "1"}};
    for (auto& kv : env) job.env.push_back(kv);
    job.timeout_seconds = 60;
    return job;
}

ReportExpect both_tests(const std::string& ticks_per_second = "18.21") {
    ReportExpect e;
    e.ticks_per_second = ticks_per_second;
    e.benches = {bench(read_title_64), bench(write_title_64)};
    return e;
}

TEST(LinuxProgram, PrintsTheWholeReportOfBothTests) {
    RunJob job = short_run({{"BMK_TICK_SCALE", "20"}});
    job.args = {"Model", "30", "with  two spaces"};
    const RunResult r = run_program(job);
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    ReportExpect e = both_tests("364.13");
    e.title_line = "Model 30 with  two spaces";
    std::vector<BenchFigures> figures;
    EXPECT_EQ(check_report(r.out, e, &figures), "") << r.out;
    ASSERT_EQ(figures.size(), 2u);
    for (const BenchFigures& f : figures) {
        EXPECT_GT(f.iterations, 0);
        if (!f.meaningless) {
            EXPECT_GT(f.rate, 0.0);
        }
    }
}

// The settings as the output shows them; a key waiting ends each run after the speed lines.
TEST(LinuxProgram, HarnessSettingsAreForcedIntoRange) {
    struct Case {
        const char* name;
        const char* value;
        const char* ticks_per_second;
        int test_time;
    } cases[] = {
        {"BMK_TICK_SCALE", "0", "18.21", 1},     {"BMK_TICK_SCALE", "3", "54.62", 1},
        {"BMK_TICK_SCALE", "65536", "18.21", 1}, {"BMK_TICK_SCALE", "65537", "18.21", 1},
        {"BMK_TICK_SCALE", "abc", "18.21", 1},   {"BMK_TEST_TIME", "0", "18.21", 1},
        {"BMK_TEST_TIME", "40000", "18.21", 1},  {"BMK_TEST_TIME", "65546", "18.21", 10},
        {"BMK_TEST_TIME", " +7", "18.21", 7},
    };
    for (const Case& c : cases) {
        RunJob job = short_run({{c.name, c.value}});
        job.input = Input::bytes;
        job.input_bytes = "x";
        const RunResult r = run_program(job);
        ASSERT_TRUE(r.finished) << c.name << "=" << c.value;
        ReportExpect e;
        e.ticks_per_second = c.ticks_per_second;
        e.test_time = c.test_time;
        e.stopped_early = true;
        EXPECT_EQ(check_report(r.out, e), "") << c.name << "=" << c.value << "\n" << r.out;
        EXPECT_EQ(r.status, 0);
    }
}

TEST(LinuxProgram, HighestTickScaleStillEnds) {
    if (emulated()) GTEST_SKIP() << "an emulated signal costs so much that this takes minutes";
    RunJob job = short_run({{"BMK_TICK_SCALE", "40000"}});
    job.input = Input::bytes;
    job.input_bytes = "x";
    const RunResult r = run_program(job);
    ASSERT_TRUE(r.finished) << "a tick rate beyond the machine must lose ticks, not hang";
    ReportExpect e;
    e.ticks_per_second = "596590.00";
    e.stopped_early = true;
    EXPECT_EQ(check_report(r.out, e), "") << r.out;
}

TEST(LinuxProgram, DetailSettingTakesTheLow16Bits) {
    for (const char* value : {"2", "65536"}) {
        const RunResult r =
            run_program(short_run({{"BMK_DETAIL", value}, {"BMK_TICK_SCALE", "20"}}));
        ASSERT_TRUE(r.finished);
        ReportExpect e = both_tests("364.13");
        e.detail = std::string(value) == "2";
        std::vector<BenchFigures> figures;
        EXPECT_EQ(check_report(r.out, e, &figures), "") << value << "\n" << r.out;
        if (!e.detail) {
            for (const BenchFigures& f : figures)
                EXPECT_EQ(f.detailed, f.conflict || f.meaningless);
        }
    }
}

TEST(LinuxProgram, KeysWaitingOnInputEndTheRunAndAreAllTaken) {
    // echo x | kestrel: the key and its newline are waiting before the first test.
    RunJob job = short_run();
    job.input = Input::bytes;
    job.input_bytes = "x\n";
    const RunResult r = run_program(job);
    ASSERT_TRUE(r.finished);
    ReportExpect e;
    e.ticks_per_second = "18.21";
    e.stopped_early = true;
    EXPECT_EQ(check_report(r.out, e), "") << r.out;
    EXPECT_EQ(r.status, 0);

    // An empty input is no key at all: every test runs.
    job.input_bytes = "";
    const RunResult all = run_program(job);
    EXPECT_EQ(check_report(all.out, both_tests()), "") << all.out;
}

TEST(LinuxProgram, EndlessInputEndsTheRunAsOneKeyDoes) {
    // kestrel </dev/zero: every byte is a key, and the final drain takes no more keys than a PC's
    // keyboard buffer holds, so the input can't keep the program alive.
    RunJob job = short_run();
    job.input = Input::file;
    job.input_path = "/dev/zero";
    job.timeout_seconds = 30;
    const RunResult r = run_program(job);
    ASSERT_TRUE(r.finished) << "the drain never ended\n" << r.out;
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    ReportExpect e;
    e.ticks_per_second = "18.21";
    e.stopped_early = true;
    EXPECT_EQ(check_report(r.out, e), "") << r.out;
}

TEST(LinuxProgram, SizesAndOverheadLoopFollowTheirSettings) {
    struct Case {
        const char* size;
        const char* bandwidth;
        const char* read_title;
        const char* write_title;
    } cases[] = {
        {"600", "0", "Test of RAM memory read throughput (0 kilobyte blocks)",
         "Test of RAM memory write throughput (0 kilobyte blocks)"},
        {"1536", "1", "Test of RAM memory read bandwidth (1 kilobyte blocks)",
         "Test of RAM memory write bandwidth (1 kilobyte blocks)"},
        {"33554432", "0", "Test of RAM memory read throughput (32768 kilobyte blocks)",
         "Test of RAM memory write throughput (32768 kilobyte blocks)"},
    };
    for (const Case& c : cases) {
        const RunResult r =
            run_program(short_run({{"BMK_MEM_SIZE", c.size}, {"BMK_MEM_BANDWIDTH", c.bandwidth}}));
        ASSERT_TRUE(r.finished);
        ReportExpect e;
        e.ticks_per_second = "18.21";
        e.benches = {bench(c.read_title), bench(c.write_title)};
        std::vector<BenchFigures> figures;
        EXPECT_EQ(check_report(r.out, e, &figures), "") << c.size << "\n" << r.out;
        if (std::string(c.size) == "600") {
            for (const BenchFigures& f : figures) {
                EXPECT_EQ(f.rate, 0.0);  // no kilobyte per iteration: 0.000, never nan or inf
                EXPECT_EQ(f.microsecs, 0.0);
            }
        }
    }
}

TEST(LinuxProgram, AllocationFailureAbortsEachTestAndTheRunGoesOn) {
    struct Case {
        const char* size;
        long address_space_limit;
        const char* bytes;
        const char* blocks;
    } cases[] = {
        // A request that would wrap past 32 bits is refused by the test itself...
        {"4294966272", 0, "4294966272", "4194303"},
        // ...and one the system can't give by the system (not under the sanitizers, whose
        // shadow memory needs more address space, nor the emulator, which the limit binds).
        {"1073741824", 512L << 20, "1073741824", "1048576"},
    };
    for (const Case& c : cases) {
        if (c.address_space_limit != 0 && (sanitized() || emulated())) continue;
        RunJob job = short_run({{"BMK_MEM_SIZE", c.size}});
        job.address_space_limit = c.address_space_limit;
        const RunResult r = run_program(job);
        ASSERT_TRUE(r.finished);
        ReportExpect e;
        e.ticks_per_second = "18.21";
        const std::string message =
            std::string("Unable to allocate ") + c.bytes + " bytes of memory.";
        const std::string blocks = std::string(" (") + c.blocks + " kilobyte blocks)";
        // The write test tries again after the read test failed, with its own message.
        e.benches = {aborted("Test of RAM memory read throughput" + blocks, message),
                     aborted("Test of RAM memory write throughput" + blocks, message)};
        EXPECT_EQ(check_report(r.out, e), "") << c.size << "\n" << r.out;
        EXPECT_EQ(r.status, 0);
    }
}

// On a real terminal: keys arrive unechoed and one at once; every way out puts the terminal back.
struct TerminalCase {
    const char* what;
    const char* send;  // sent once the program asks for keys
    bool by_signal;
    int status;  // exit status, or the signal that ended it
};
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.what; }

class OnATerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(OnATerminal, LeavesTheTerminalAsItWas) {
    const TerminalCase& c = GetParam();
    PtyChild child;
    RunJob job = short_run();
    ASSERT_TRUE(pty_start(&child, job));
    struct termios before;
    ASSERT_TRUE(pty_modes(child, &before));
    ASSERT_TRUE(pty_wait_for(&child, "Press any key to exit early.", 20)) << child.seen;
    if (std::string(c.send) == "TERM") {
        kill(child.pid, SIGTERM);
    } else {
        pty_send(&child, c.send);
    }
    const RunResult r = pty_finish(&child, 30);
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_EQ(r.exited, !c.by_signal) << r.out;
    EXPECT_EQ(r.status, c.status) << r.out;

    struct termios after;
    ASSERT_TRUE(pty_modes(child, &after));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    pty_close(&child);
    EXPECT_EQ(r.out.find("Test of RAM"), std::string::npos) << "it ended before any test\n"
                                                            << r.out;
    const std::string after_prompt = r.out.substr(r.out.find("exit early."));
    EXPECT_EQ(after_prompt.find_first_of("Z^"), std::string::npos) << "the key was echoed\n"
                                                                   << r.out;
}

INSTANTIATE_TEST_SUITE_P(WaysOut, OnATerminal,
                         ::testing::Values(TerminalCase{"key", "Z", false, 0},
                                           TerminalCase{"ctrl_c", "\x03", false, 0},
                                           TerminalCase{"sigterm", "TERM", true, SIGTERM}),
                         [](const ::testing::TestParamInfo<TerminalCase>& p) {
                             return p.param.what;
                         });

TEST(LinuxProgram, KeyOnATerminalEndsTheRunAfterTheSpeedLines) {
    PtyChild child;
    ASSERT_TRUE(pty_start(&child, short_run()));
    ASSERT_TRUE(pty_wait_for(&child, "Press any key to exit early.", 20));
    pty_send(&child, "x");
    const RunResult r = pty_finish(&child, 30);
    pty_close(&child);
    ASSERT_TRUE(r.finished);
    ReportExpect e;
    e.ticks_per_second = "18.21";
    e.stopped_early = true;
    EXPECT_EQ(check_report(r.out, e), "") << r.out;
}

TEST(LinuxProgram, InTheBackgroundItLeavesTheTerminalAloneAndSeesNoKeys) {
    PtyChild child;
    ASSERT_TRUE(pty_start(&child, short_run(), true));
    struct termios before;
    ASSERT_TRUE(pty_modes(child, &before));
    ASSERT_TRUE(pty_wait_for(&child, "Press any key to exit early.", 20)) << child.seen;
    pty_send(&child, "Z");  // typed at the terminal, which belongs to the foreground
    const RunResult r = pty_finish(&child, 60);
    struct termios after;
    ASSERT_TRUE(pty_modes(child, &after));
    pty_close(&child);
    ASSERT_TRUE(r.finished) << "stopped for touching the terminal?\n" << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_NE(r.out.find("Test of RAM memory write"), std::string::npos) << r.out;
}

}  // namespace
