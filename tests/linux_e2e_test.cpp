// The Linux program end to end: run with short settings, its whole output checked line by line.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <regex>
#include <string>

#include "blocks.h"
#include "report_check.h"
#include "run_program.h"
#include "sweep_check.h"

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

// A file of the test's own that is gone when the test ends.
struct TempFile {
    std::string path;
    TempFile() {
        const char* dir = getenv("TMPDIR");
        std::string name = std::string(dir != nullptr ? dir : "/tmp") + "/kestrel-test-XXXXXX";
        const int fd = mkstemp(&name[0]);
        if (fd >= 0) close(fd);
        path = name;
    }
    ~TempFile() { unlink(path.c_str()); }
};

std::string write_failure(int error) {
    return std::string("kestrel: the report could not be written: ") + strerror(error) + "\n";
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
    // At the end, on standard error: where the system describes its caches, the note on the
    // one that holds the 64 KB area; then the rates in the units other benchmarks print.
    const std::regex end_block(std::string("^(") + kCacheNotePattern + ")?" + kFamiliarLinePattern +
                               "$");
    EXPECT_TRUE(std::regex_match(r.err, end_block)) << r.err;
    EXPECT_NE(r.err.find("kestrel: read "), std::string::npos) << r.err;
    for (const std::string& line : split_lines(r.err)) EXPECT_LE(line.size(), 79u) << line;

    ReportExpect e = both_tests("364.13");
    e.title_line = "Model 30 with  two spaces";
    std::vector<BenchFigures> figures;
    EXPECT_EQ(check_report(r.out, e, &figures), "") << r.out;
    ASSERT_EQ(figures.size(), 2u);
    // The familiar units hold the report's rates.
    EXPECT_NE(r.err.find(familiar_line_of(figures, "kestrel: ") + "\n"), std::string::npos)
        << r.err;
    for (const BenchFigures& f : figures) {
        EXPECT_GT(f.iterations, 0);
        if (!f.meaningless) {
            EXPECT_GT(f.rate, 0.0);
        }
    }
}

// The settings as the speed lines show them. An area that can't be had keeps each run short:
// both tests are refused after the calibration.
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
        const RunResult r =
            run_program(short_run({{c.name, c.value}, {"BMK_MEM_SIZE", "4294967295"}}));
        ASSERT_TRUE(r.finished) << c.name << "=" << c.value;
        EXPECT_EQ(r.status, 0);
        const std::vector<std::string> lines = split_lines(r.out);
        ASSERT_GE(lines.size(), 5u) << r.out;
        EXPECT_NE(lines[3].find(std::string("(") + c.ticks_per_second + " ticks/second)."),
                  std::string::npos)
            << c.name << "=" << c.value << "\n"
            << r.out;
        EXPECT_EQ(lines[4], "Each benchmark should now run for at least " +
                                std::to_string(c.test_time) + " seconds.")
            << c.name << "=" << c.value;
    }
}

TEST(LinuxProgram, HighestTickScaleStillEnds) {
    if (emulated()) GTEST_SKIP() << "an emulated signal costs so much that this takes minutes";
    // The calibration ends; then an area that can't be had refuses both tests.
    const RunResult r =
        run_program(short_run({{"BMK_TICK_SCALE", "40000"}, {"BMK_MEM_SIZE", "4294967295"}}));
    ASSERT_TRUE(r.finished) << "a tick rate beyond the machine must lose ticks, not hang";
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("(596590.00 ticks/second)."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Aborting: Test of RAM memory write"), std::string::npos) << r.out;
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

TEST(LinuxProgram, StandardInputThatIsNoTerminalIsNeverRead) {
    // A file or a pipe is no keyboard: kestrel </dev/zero and yes | kestrel run the whole
    // benchmark, and a loop's list of sizes is left whole for the loop's next read.
    struct Case {
        const char* what;
        const char* path;   // Input::file
        const char* shell;  // or the program under sh -c, "$@" standing for it
        const char* bytes;  // Input::bytes, written to a pipe
        const char* after;  // what the command prints after the report
    } cases[] = {
        {"</dev/zero", "/dev/zero", nullptr, nullptr, ""},
        {"yes |", nullptr, "yes | exec \"$@\"", nullptr, ""},
        {"a loop's input", nullptr, "\"$@\"; cat", "64\n128\n", "64\n128\n"},
    };
    for (const Case& c : cases) {
        RunJob job = short_run();
        if (c.path != nullptr) {
            job.input = Input::file;
            job.input_path = c.path;
        }
        if (c.bytes != nullptr) {
            job.input = Input::bytes;
            job.input_bytes = c.bytes;
        }
        if (c.shell != nullptr)
            job.launcher.insert(job.launcher.begin(), {"sh", "-c", c.shell, "sh"});
        job.timeout_seconds = 30;
        const RunResult r = run_program(job);
        ASSERT_TRUE(r.finished) << c.what << "\n" << r.out;
        EXPECT_TRUE(r.exited) << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        const size_t tail = r.out.size() - std::min(r.out.size(), strlen(c.after));
        EXPECT_EQ(r.out.substr(tail), c.after) << c.what;
        EXPECT_EQ(check_report(r.out.substr(0, tail), both_tests()), "") << c.what << "\n" << r.out;
    }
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
        // A 0 KB area counts past 2^31 iterations within a second on a fast machine: the
        // grammar check refuses a wrapped count and a -0.000.
        if (std::string(c.size) == "600") {
            for (const BenchFigures& f : figures) {
                EXPECT_EQ(f.rate, 0.0);  // no kilobyte per iteration: 0.000, never nan or inf
                EXPECT_EQ(f.microsecs, 0.0);
            }
        }
    }
}

// KESTREL_TEST_ITER_LIMIT, a test's own knob, lowers the limit: each measuring loop ends after
// that many iterations, long before its second, and is timed by the ticks it ran.
TEST(LinuxProgram, AMeasuringLoopEndsAtItsIterationLimit) {
    const RunResult r = run_program(short_run({{"KESTREL_TEST_ITER_LIMIT", "1000"},
                                               {"BMK_MEM_SIZE", "1"},
                                               {"BMK_MEM_BANDWIDTH", "0"},
                                               {"BMK_DETAIL", "1"}}));
    ASSERT_TRUE(r.finished);
    ReportExpect e;
    e.ticks_per_second = "18.21";
    e.detail = true;
    add_memory_tests(&e, "throughput", "1");
    std::vector<BenchFigures> figures;
    ASSERT_EQ(check_report(r.out, e, &figures), "") << r.out;
    ASSERT_EQ(figures.size(), 2u);
    for (const BenchFigures& f : figures) {
        EXPECT_EQ(f.iterations, 1000) << r.out;
        // 1000 kilobytes take microseconds: well short of the 18 ticks of a second.
        EXPECT_LT(f.ticks, 18) << r.out;
        EXPECT_LT(f.seconds, 0.9) << r.out;
    }
}

// The access widths this machine offers, as the program checks them: under qemu the emulated
// processor's, since this test runs there too.
std::vector<unsigned> offered_widths() {
    std::vector<unsigned> bits;
    for (int i = 0; i < access_width_count; i++) {
        if (pf_feature_missing(access_widths[i].needs) == nullptr)
            bits.push_back(access_widths[i].bits);
    }
    return bits;
}

std::string width_extras(unsigned bits) {
    return bits == 32 ? "" : ", " + std::to_string(bits) + "-bit accesses";
}

TEST(LinuxProgram, EachOfferedWidthRunsBothTestsAndNamesItInTheTitles) {
    for (unsigned bits : offered_widths()) {
        const std::string what = "BMK_ACCESS_BITS=" + std::to_string(bits);
        const RunResult r = run_program(
            short_run({{"BMK_ACCESS_BITS", std::to_string(bits)}, {"BMK_MEM_SIZE", "16384"}}));
        ASSERT_TRUE(r.finished) << what;
        EXPECT_EQ(r.status, 0) << what;
        ReportExpect e;
        e.ticks_per_second = "18.21";
        add_memory_tests(&e, "throughput", "16", width_extras(bits));
        std::vector<BenchFigures> figures;
        EXPECT_EQ(check_report(r.out, e, &figures), "") << what << "\n" << r.out;
        for (const BenchFigures& f : figures) EXPECT_GT(f.iterations, 0) << what;
    }
}

// A run that its settings refuse: ended before the banner and the clock (a calibration of a day
// would not end in the time), with status 1, nothing on standard output and the one line on
// standard error.
::testing::AssertionResult refused_before_the_banner(
    std::vector<std::pair<std::string, std::string>> env, const std::string& line) {
    RunJob job = short_run(std::move(env));
    job.env.push_back({"BMK_DELAY_TIME", "86400"});
    job.timeout_seconds = 30;
    const RunResult r = run_program(job);
    if (!r.finished) return ::testing::AssertionFailure() << "still running after 30 s";
    if (!r.exited || r.status != 1) {
        return ::testing::AssertionFailure()
               << (r.exited ? "status " : "ended by signal ") << r.status;
    }
    if (!r.out.empty()) return ::testing::AssertionFailure() << "standard output:\n" << r.out;
    // The refusal as one line: it comes in lines of at most 79 columns.
    std::string joined = r.err;
    for (size_t at = 0, end; (end = joined.find('\n', at)) != std::string::npos; at = end + 1) {
        if (end - at > 79) return ::testing::AssertionFailure() << "too wide:\n" << r.err;
        if (end + 1 < joined.size()) joined[end] = ' ';
    }
    if (joined != line) return ::testing::AssertionFailure() << "standard error:\n" << r.err;
    return ::testing::AssertionSuccess();
}

TEST(LinuxProgram, AWidthTheMachineLacksOrThatIsNoWidthIsRefusedBeforeTheBanner) {
    const bool x86 = access_widths[access_width_count - 1].bits == 512;
    struct Case {
        std::vector<std::pair<std::string, std::string>> env;
        std::string said;
    } cases[] = {
        {{{"BMK_ACCESS_BITS", x86 ? "512" : "128"},
          {"KESTREL_TEST_HIDE_FEATURES", x86 ? "avx512f" : "asimd"}},
         x86 ? "BMK_ACCESS_BITS=512 needs AVX-512F, which this processor does not have."
             : "BMK_ACCESS_BITS=128 needs NEON, which the kernel does not report (HWCAP)."},
        {{{"BMK_ACCESS_BITS", "16"}},
         std::string("BMK_ACCESS_BITS=16 is no access width; the values are ") +
             (x86 ? "32, 64, 128, 256 and 512." : "32, 64 and 128.")},
        {{{"BMK_ACCESS_BITS", "128"}, {"BMK_MEM_BANDWIDTH", "1"}},
         "BMK_ACCESS_BITS=128 has no bandwidth loop; with BMK_MEM_BANDWIDTH=1 the values are 32 "
         "and 64."},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(refused_before_the_banner(c.env, "kestrel: " + c.said + "\n")) << c.said;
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

// A report that can't be written is a failure: status 1 and one line on standard error that
// names the cause, wherever the output stops. A file past its size limit (ulimit -f) is such a
// failure whether SIGXFSZ comes at its default, which would kill the process, or ignored.
TEST(LinuxProgram, AReportThatCannotBeWrittenEndsWithStatus1) {
    struct Case {
        const char* what;
        Output output;
        long file_size_limit;
        int error;
        std::vector<int> ignored_signals;
    } cases[] = {
        {"a full device", Output::dev_full, 0, ENOSPC, {}},
        {"standard output closed", Output::closed, 0, EBADF, {}},
        {"a broken pipe", Output::broken_pipe, 0, EPIPE, {}},
        // The banner, the speed lines and the read test's title fit; its result does not.
        {"a file that reaches its size limit", Output::file, 300, EFBIG, {}},
        {"the same file, SIGXFSZ ignored", Output::file, 300, EFBIG, {SIGXFSZ}},
    };
    for (const Case& c : cases) {
        TempFile file;
        RunJob job = short_run();
        job.output = c.output;
        job.output_path = file.path;
        job.file_size_limit = c.file_size_limit;
        job.ignored_signals = c.ignored_signals;
        const RunResult r = run_program(job);
        ASSERT_TRUE(r.finished) << c.what;
        EXPECT_TRUE(r.exited) << c.what << ": ended by signal " << r.status;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(without_notes(r.err), write_failure(c.error)) << c.what;
        if (c.output == Output::file) {
            EXPECT_EQ(r.out.size(), (size_t)c.file_size_limit);
            EXPECT_NE(r.out.find(read_title_64), std::string::npos) << r.out;
        }
    }
}

// Another busy process pinned with taskset to the program's CPU takes half of it: both tests
// show the conflict block, whether or not a count of TIME_CLOCK went beyond the calibrated tick.
// A second CPU keeps the test itself out of their way.
TEST(LinuxProgram, ACpuSharedWithABusyProcessEarnsTheConflictWarning) {
    if (!on_path("taskset")) GTEST_SKIP() << "no taskset";
    const std::vector<int> cpus = allowed_cpus();
    if (cpus.size() < 2) GTEST_SKIP() << "one CPU only";
    const std::string cpu = std::to_string(cpus.back());
    BusyProcess busy(cpus.back());
    ASSERT_GT(busy.pid, 0);
    RunJob job = short_run();
    job.launcher.insert(job.launcher.begin(), {"taskset", "-c", cpu});
    job.timeout_seconds = 60;
    const RunResult r = run_program(job);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<BenchFigures> figures;
    EXPECT_EQ(check_report(r.out, both_tests(), &figures), "") << r.out;
    ASSERT_EQ(figures.size(), 2u);
    for (const BenchFigures& f : figures) EXPECT_TRUE(f.conflict) << r.out;
}

// kestrel > file, then Ctrl-C: each result is in the file as soon as its line is complete.
TEST(LinuxProgram, CtrlCKeepsTheResultsAlreadyPrinted) {
    TempFile file;
    RunJob job = short_run();
    job.output = Output::file;
    job.output_path = file.path;
    job.signal_after = std::string(write_title_64) + "\n";
    job.signal_number = SIGINT;
    const RunResult r = run_program(job);
    ASSERT_TRUE(r.finished) << r.out;
    ASSERT_TRUE(r.signal_sent) << "the write test's title reached the file only at the end";
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    const size_t write_test = r.out.find("\n" + std::string(write_title_64) + "\n");
    ASSERT_NE(write_test, std::string::npos) << r.out;
    EXPECT_EQ(r.out.size(), write_test + strlen(write_title_64) + 2) << "nothing after the title";
    ReportExpect e;
    e.ticks_per_second = "18.21";
    e.benches = {bench(read_title_64)};
    EXPECT_EQ(check_report(r.out.substr(0, write_test), e), "") << r.out;
}

// kill -ALRM and timeout -s ALRM end the run as the signal's own action does, as every other
// signal that ends a process: the simulated PC's timer takes a signal no one sends to end one.
TEST(LinuxProgram, AnAlarmEndsTheRunAsItsOwnActionDoes) {
    RunJob job = short_run();
    job.signal_after = std::string(read_title_64) + "\n";
    job.signal_number = SIGALRM;
    const RunResult r = run_program(job);
    ASSERT_TRUE(r.finished) << r.out;
    ASSERT_TRUE(r.signal_sent) << r.out;
    EXPECT_FALSE(r.exited) << "status " << r.status << "\n" << r.out;
    EXPECT_EQ(r.status, SIGALRM) << r.out;
    EXPECT_EQ(r.out.find(write_title_64), std::string::npos) << "it ran on\n" << r.out;
}

// A Linux sweep of these sizes, with the throughput loop, at a tick rate as the speed line
// prints it.
SweepExpect linux_sweep(const std::vector<long>& sizes, const char* ticks_per_second = "18.21") {
    SweepExpect e;
    e.report.ticks_per_second = ticks_per_second;
    e.word = "throughput";
    e.sizes = sizes;
    return e;
}
const std::vector<long> kSizesTo64 = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};

TEST(LinuxProgram, SweepRunsTheTableAtEverySizeAndSumsItUp) {
    // BMK_MEM_SIZE is not read in a sweep.
    const RunResult r = run_program(short_run({{"BMK_MEM_SWEEP", "5"}, {"BMK_MEM_SIZE", "1536"}}));
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << "no cache note in a sweep: it measures every level";
    EXPECT_EQ(check_sweep(r.out, linux_sweep({1, 2, 3, 4})), "") << r.out;
}

// With the latency test on, a sweep runs it at every size after the read and write tests, and
// its summary gives the latency column and a line of its steps.
TEST(LinuxProgram, SweepWithTheLatencyTestRunsItAtEverySize) {
    const RunResult r = run_program(short_run({{"BMK_MEM_SWEEP", "2"}, {"BMK_MEM_LATENCY", "1"}}));
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_EQ(r.status, 0);
    const size_t one = r.out.find("Test of RAM memory read latency (1 kilobyte blocks)\n");
    const size_t two_write = r.out.find("Test of RAM memory write throughput (2 kilobyte blocks)");
    const size_t two = r.out.find("Test of RAM memory read latency (2 kilobyte blocks)\n");
    ASSERT_NE(one, std::string::npos) << r.out;
    ASSERT_NE(two, std::string::npos) << r.out;
    EXPECT_LT(one, two_write) << r.out;
    EXPECT_LT(two_write, two) << r.out;
    EXPECT_NE(r.out.find("     KB            read           write   latency\n      1"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nLatency steps: too few sizes to tell.\n"), std::string::npos)
        << r.out;
}

TEST(LinuxProgram, SweepAtTheWidestWidthNamesItInEveryTitle) {
    const unsigned bits = offered_widths().back();
    const RunResult r =
        run_program(short_run({{"BMK_MEM_SWEEP", "2"}, {"BMK_ACCESS_BITS", std::to_string(bits)}}));
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_EQ(r.status, 0);
    SweepExpect e = linux_sweep({1, 2});
    e.title_extras = width_extras(bits);
    EXPECT_EQ(check_sweep(r.out, e), "") << r.out;
}

// Enough sizes for a step on either side of a first-level cache: whatever this machine shows,
// each curve's line has its form, and says "too few sizes to tell" only when too few rows count.
TEST(LinuxProgram, SweepNamesEachCurvesStepsUnderTheSummary) {
    if (emulated()) GTEST_SKIP() << "an emulated sweep says nothing of a cache";
    RunJob job = short_run({{"BMK_MEM_SWEEP", "64"}, {"BMK_TICK_SCALE", "20"}});
    job.timeout_seconds = 120;
    const RunResult r = run_program(job);
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(check_sweep(r.out, linux_sweep(kSizesTo64, "364.13")), "") << r.out;
}

TEST(LinuxProgram, KeyOnATerminalEndsTheSweepAtABoundaryWithTheSummarySoFar) {
    // The key comes a while after the start, as a person at the keyboard would press it.
    PtyChild child;
    ASSERT_TRUE(pty_start(&child, short_run({{"BMK_MEM_SWEEP", "64"}})));
    ASSERT_TRUE(pty_wait_for(&child, "(2 kilobyte blocks)", 30)) << child.seen;
    pty_send(&child, "x");
    const RunResult r = pty_finish(&child, 60);
    pty_close(&child);
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_EQ(r.status, 0);
    std::string out = without_notes(r.out);
    for (size_t at; (at = out.find('\r')) != std::string::npos;) out.erase(at, 1);
    SweepExpect e = linux_sweep(kSizesTo64);
    e.key_ended = true;
    size_t rows = 0;
    EXPECT_EQ(check_sweep(out, e, &rows), "") << r.out;
    EXPECT_GE(rows, 1u);
    EXPECT_LT(rows, e.sizes.size()) << "the key ended nothing";
}

// Several threads at once: the report's rate is the sum of theirs, so it lies between the
// slowest and the fastest thread's rate times their number, and the detailed form names those two.
// Each thread's watch reads its own processor time: the process's grows as fast as all of them
// together, and no span may pass 100 % of its wall time. A loaded machine may give any test the
// conflict block.
TEST(LinuxProgram, ThreadsAddUpTheirRatesAndNameTheSlowestAndTheFastest) {
    for (const int threads : {2, 4}) {
        if (allowed_cpus().size() < (size_t)threads) {
            std::cout << "skipped BMK_THREADS=" << threads << ": the affinity mask has "
                      << allowed_cpus().size() << " CPUs\n";
            continue;
        }
        const std::string count = std::to_string(threads);
        RunJob job = short_run({{"BMK_THREADS", count},
                                {"BMK_TICK_SCALE", "20"},
                                {"BMK_DETAIL", "1"},
                                {"KESTREL_PC_REPORT", "1"}});
        job.timeout_seconds = 120;
        const RunResult r = run_program(job);
        ASSERT_TRUE(r.finished) << count << " threads\n" << r.out;
        EXPECT_EQ(r.status, 0) << r.err;
        ReportExpect e;
        e.ticks_per_second = "364.13";
        e.detail = true;
        e.threads = threads;
        add_memory_tests(&e, "throughput", "64", ", " + count + " threads");
        std::vector<BenchFigures> figures;
        ASSERT_EQ(check_report(r.out, e, &figures), "") << r.out;
        ASSERT_EQ(figures.size(), 2u);
        for (const BenchFigures& f : figures) {
            EXPECT_GT(f.iterations, 0);
            if (f.meaningless) continue;
            // The printed figures are rounded to a thousandth.
            EXPECT_GE(f.rate, f.slowest * threads - 0.001 * threads) << r.out;
            EXPECT_LE(f.rate, f.fastest * threads + 0.001 * threads) << r.out;
        }
        int spans = 0;
        for (const std::string& line : split_lines(r.err)) {
            std::smatch m;
            static const std::regex watched(R"(^pc: watched [0-9.]+ s: processor ([0-9.]+) %.*)");
            if (!std::regex_match(line, m, watched)) continue;
            spans++;
            EXPECT_LE(std::stod(m[1]), 100.5) << line;
        }
        EXPECT_GE(spans, 2) << r.err;
    }
}

// A count the machine can't meet is refused before the banner.
TEST(LinuxProgram, AThreadCountBeyondTheMaskOrTheLimitIsRefused) {
    const size_t cpus = allowed_cpus().size();
    const std::string more = std::to_string(cpus + 1);
    const std::string cpus_text = std::to_string(cpus) + (cpus == 1 ? " CPU" : " CPUs");
    struct Case {
        std::string value;
        std::string refusal;
    } cases[] = {
        {more, "kestrel: BMK_THREADS=" + more + " asks for more threads than the " + cpus_text +
                   " this process may run on.\n"},
        {"1025", "kestrel: BMK_THREADS=1025 asks for more than 1024 threads.\n"},
        {"-1", "kestrel: BMK_THREADS=-1 (read as 4294967295) asks for more than 1024 threads.\n"},
    };
    for (const Case& c : cases) {
        if (c.value == "1025" && cpus >= 1025) continue;  // the mask's line would come first
        EXPECT_TRUE(refused_before_the_banner({{"BMK_THREADS", c.value}}, c.refusal)) << c.value;
    }
}

// A sweep with threads at the widest width: every size is a report of the threads' sum, each
// thread with an area of that size walked at that width, and the summary holds the sums.
TEST(LinuxProgram, ASweepWithThreadsAtTheWidestWidthSumsEachSize) {
    if (allowed_cpus().size() < 2) GTEST_SKIP() << "the affinity mask has one CPU";
    const unsigned bits = offered_widths().back();
    const RunResult r = run_program(short_run(
        {{"BMK_MEM_SWEEP", "2"}, {"BMK_THREADS", "2"}, {"BMK_ACCESS_BITS", std::to_string(bits)}}));
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_EQ(r.status, 0);
    SweepExpect e = linux_sweep({1, 2});
    e.report.threads = 2;
    e.title_extras = width_extras(bits) + ", 2 threads";
    EXPECT_EQ(check_sweep(r.out, e), "") << r.out;
}

// The terminal's modes that a run changes, compared with those it had before the program ran.
::testing::AssertionResult modes_as_at_start(const PtyChild& child) {
    struct termios now;
    if (!pty_modes(child, &now)) return ::testing::AssertionFailure() << "no terminal modes";
    const struct termios& was = child.initial;
    if (now.c_lflag == was.c_lflag && now.c_cc[VMIN] == was.c_cc[VMIN] &&
        now.c_cc[VTIME] == was.c_cc[VTIME]) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << std::hex << "c_lflag " << now.c_lflag << " (was " << was.c_lflag << "), VMIN "
           << (int)now.c_cc[VMIN] << " (was " << (int)was.c_cc[VMIN] << ")";
}

// The run's own mode: no line editing, no echo, one key at once.
bool in_run_mode(const PtyChild& child) {
    struct termios now;
    return pty_modes(child, &now) && (now.c_lflag & (ICANON | ECHO)) == 0 && now.c_cc[VMIN] == 1;
}

// What the terminal showed after the prompt holds no echo of a key typed there.
std::string echoed_after_prompt(const std::string& seen) {
    const size_t prompt = seen.find("exit early.");
    if (prompt == std::string::npos) return "no prompt";
    // The notes at the end of the run spell settings' names, with their Z.
    const std::string after = without_notes(seen.substr(prompt));
    return after.find_first_of("Z^") == std::string::npos ? "" : after;
}

// On a real terminal: keys arrive unechoed and one at once; every way out puts the terminal back,
// among them every kind of signal that ends a process: those that terminate it and those that
// dump core, the classic ones and the real-time ones.
struct TerminalCase {
    const char* what;
    const char* send;  // typed once the program asks for keys
    int signal;        // or sent then, instead
};
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.what; }

class OnATerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(OnATerminal, LeavesTheTerminalAsItWas) {
    const TerminalCase& c = GetParam();
    if (emulated() && c.signal == SIGRTMAX) {
        GTEST_SKIP() << "qemu keeps the host's last real-time signal for itself";
    }
    PtyChild child;
    RunJob job = short_run();
    ASSERT_TRUE(pty_start(&child, job));
    ASSERT_TRUE(pty_wait_for(&child, "Press any key to exit early.", 20)) << child.seen;
    if (c.signal != 0) {
        kill(child.pid, c.signal);
    } else {
        pty_send(&child, c.send);
    }
    const RunResult r = pty_finish(&child, 30);
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_EQ(r.exited, c.signal == 0) << r.out;
    EXPECT_EQ(r.status, c.signal) << r.out;
    EXPECT_TRUE(modes_as_at_start(child));
    pty_close(&child);
    EXPECT_EQ(r.out.find("Test of RAM"), std::string::npos) << "it ended before any test\n"
                                                            << r.out;
    EXPECT_EQ(echoed_after_prompt(r.out), "") << "the key was echoed";
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, OnATerminal,
    ::testing::Values(TerminalCase{"key", "Z", 0}, TerminalCase{"ctrl_c", "\x03", 0},
                      TerminalCase{"sigterm", "", SIGTERM}, TerminalCase{"sighup", "", SIGHUP},
                      TerminalCase{"sigquit", "", SIGQUIT}, TerminalCase{"sigusr1", "", SIGUSR1},
                      TerminalCase{"sigusr2", "", SIGUSR2}, TerminalCase{"sigxcpu", "", SIGXCPU},
                      TerminalCase{"sigalrm", "", SIGALRM},
                      TerminalCase{"sigvtalrm", "", SIGVTALRM},
                      TerminalCase{"sigprof", "", SIGPROF}, TerminalCase{"sigio", "", SIGIO},
                      TerminalCase{"sigpwr", "", SIGPWR}, TerminalCase{"sigsys", "", SIGSYS},
                      TerminalCase{"sigtrap", "", SIGTRAP}, TerminalCase{"sigrtmin", "", SIGRTMIN},
                      TerminalCase{"sigrtmin_plus_8", "", SIGRTMIN + 8},
                      TerminalCase{"sigrtmax", "", SIGRTMAX}),
    [](const ::testing::TestParamInfo<TerminalCase>& p) { return p.param.what; });

// kestrel | less: the keys are the pager's. The run leaves the terminal's mode alone, so that
// the two programs' saved modes can't cross, takes none of the keys typed for the pager, and the
// terminal is as the shell had it once the pager quits.
TEST(LinuxProgram, UnderAPagerTheKeysAreThePagersAndTheTerminalIsLeftAsItWas) {
    if (!on_path("less")) GTEST_SKIP() << "less not installed";
    PtyChild child;
    RunJob job = short_run({{"LESS", ""}, {"LESSKEY", "/dev/null"}, {"TERM", "vt100"}});
    job.launcher.insert(job.launcher.begin(), {"sh", "-c", "\"$@\" | less", "sh"});
    ASSERT_TRUE(pty_start(&child, job));
    ASSERT_TRUE(pty_wait_for(&child, "Press any key to exit early.", 20)) << child.seen;
    // A key for the pager while the run goes on: a run that took it would stop after the speed
    // lines.
    pty_send(&child, "g");
    // The run's last line goes to the terminal itself, past the pager.
    const auto last_line_seen = [&child] {
        const size_t at = child.seen.find("kestrel: read ");
        return at != std::string::npos && child.seen.find('\n', at) != std::string::npos;
    };
    ASSERT_TRUE(pty_wait_until(&child, last_line_seen, 30)) << child.seen;
    pty_send(&child, "q");
    const RunResult r = pty_finish(&child, 30);
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_TRUE(r.exited) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(modes_as_at_start(child));
    pty_close(&child);
    // The write test ran: the key was the pager's.
    const size_t line = r.out.find("kestrel: read ");
    ASSERT_NE(line, std::string::npos) << r.out;
    EXPECT_NE(r.out.substr(line, r.out.find('\n', line) - line).find(", write "), std::string::npos)
        << r.out;
}

// What the parent ignored stays ignored: Ctrl-C under trap '' INT, a hang-up under nohup. The
// run goes on through it, and a key then ends it after the speed lines. So does it through the
// two signals that stand for a failed write, a broken pipe and a file past its size limit, which
// the program ignores itself, so that the write fails and is reported.
TEST(LinuxProgram, OnATerminalIgnoredSignalsLeaveTheRunGoing) {
    struct Case {
        int signal;
        const char* typed;  // how it comes: typed, or else sent
        bool ignored_at_start;
    } cases[] = {{SIGINT, "\x03", true},
                 {SIGHUP, nullptr, true},
                 {SIGUSR1, nullptr, true},
                 {SIGPIPE, nullptr, false},
                 {SIGXFSZ, nullptr, false}};
    for (const Case& c : cases) {
        PtyChild child;
        RunJob job = short_run();
        if (c.ignored_at_start) job.ignored_signals = {c.signal};
        ASSERT_TRUE(pty_start(&child, job));
        ASSERT_TRUE(pty_wait_for(&child, "Press any key to exit early.", 20)) << child.seen;
        if (c.typed != nullptr) {
            pty_send(&child, c.typed);
        } else {
            kill(child.pid, c.signal);
        }
        pty_send(&child, "x");
        const RunResult r = pty_finish(&child, 30);
        EXPECT_TRUE(modes_as_at_start(child));
        pty_close(&child);
        ASSERT_TRUE(r.finished) << strsignal(c.signal) << "\n" << r.out;
        EXPECT_TRUE(r.exited) << strsignal(c.signal);
        EXPECT_EQ(r.status, 0);
        ReportExpect e;
        e.ticks_per_second = "18.21";
        e.stopped_early = true;
        std::string report = without_notes(r.out);
        for (size_t at; (at = report.find('\r')) != std::string::npos;) report.erase(at, 1);
        EXPECT_EQ(check_report(report, e), "") << strsignal(c.signal) << "\n" << r.out;
    }
}

// Ctrl-Z gives the terminal back before the job stops; fg takes it again, and a key is a key
// again: unechoed, and it ends the run.
TEST(LinuxProgram, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
    PtyChild child;
    ASSERT_TRUE(pty_start(&child, short_run(), Seat::foreground_job));
    ASSERT_TRUE(pty_wait_for(&child, "Press any key to exit early.", 20)) << child.seen;
    EXPECT_TRUE(in_run_mode(child));
    pty_send(&child, "\x1a");
    ASSERT_EQ(pty_job_stopped(&child, 20), SIGTSTP) << child.seen;
    EXPECT_TRUE(modes_as_at_start(child)) << "stopped with the run's mode still set";
    pty_continue(&child, true);
    EXPECT_TRUE(pty_wait_until(
        &child, [&] { return in_run_mode(child); }, 20))
        << "fg did not put the run's mode back";
    pty_send(&child, "Z");
    const RunResult r = pty_finish(&child, 30);
    EXPECT_TRUE(modes_as_at_start(child));
    pty_close(&child);
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(echoed_after_prompt(r.out), "") << "the key was echoed";
    EXPECT_EQ(r.out.find("Test of RAM memory write"), std::string::npos) << "the key was lost\n"
                                                                         << r.out;
}

// Continued in the background, the job runs to its end there without stopping again: it takes
// neither the terminal nor the keys typed at it, and its last restore goes through. After a stop
// it could not see (SIGSTOP), the run's mode is still set, and that restore puts it back.
TEST(LinuxProgram, ContinuedInTheBackgroundItRunsToItsEnd) {
    struct Case {
        const char* typed;  // how the stop comes: typed, or else sent
        int stop;
        bool mode_given_back;
    } cases[] = {{"\x1a", SIGTSTP, true}, {nullptr, SIGSTOP, false}};
    for (const Case& c : cases) {
        PtyChild child;
        ASSERT_TRUE(pty_start(&child, short_run(), Seat::foreground_job));
        ASSERT_TRUE(pty_wait_for(&child, "Press any key to exit early.", 20)) << child.seen;
        if (c.typed != nullptr) {
            pty_send(&child, c.typed);
        } else {
            // The job is the terminal's foreground group, whose leader is the program.
            kill(-tcgetpgrp(child.master), c.stop);
        }
        ASSERT_EQ(pty_job_stopped(&child, 20), c.stop) << child.seen;
        EXPECT_EQ(modes_as_at_start(child), c.mode_given_back) << strsignal(c.stop);
        pty_continue(&child, false);
        pty_send(&child, "Z");  // typed at the shell, whose terminal it now is
        const RunResult r = pty_finish(&child, 60);
        EXPECT_TRUE(modes_as_at_start(child)) << strsignal(c.stop);
        pty_close(&child);
        ASSERT_TRUE(r.finished) << strsignal(c.stop) << ": stopped again at its end?\n" << r.out;
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Test of RAM memory write"), std::string::npos) << r.out;
    }
}

// On a terminal the progress line goes up after each test's title and is wiped before the test's
// report goes on (whatever its first line: a loaded machine's may be the conflict block), so that the screen reads as the report alone; a sweep's line names the size.
// Standard error that is not a terminal gets none of it.
TEST(LinuxProgram, OnATerminalTheProgressLineIsWipedBeforeTheReportGoesOn) {
    PtyChild child;
    ASSERT_TRUE(pty_start(&child, short_run()));
    const RunResult r = pty_finish(&child, 60);
    pty_close(&child);
    ASSERT_TRUE(r.finished) << r.out;
    for (const char* test : {"read", "write"}) {
        const std::regex shown(std::string("Test of RAM memory ") + test +
                               " throughput \\(64 kilobyte blocks\\)\r\n\rkestrel: test [12] of "
                               "2; about [0-9]+ s left\x1b\\[K\r\x1b\\[K");
        EXPECT_TRUE(std::regex_search(child.seen, shown)) << test << "\n" << child.seen;
    }
    EXPECT_EQ(check_report(without_notes(r.out), both_tests()), "") << r.out;

    PtyChild sweep;
    ASSERT_TRUE(pty_start(&sweep, short_run({{"BMK_MEM_SWEEP", "2"}, {"BMK_SWEEP_TICKS", "4"}})));
    const RunResult s = pty_finish(&sweep, 60);
    pty_close(&sweep);
    ASSERT_TRUE(s.finished) << s.out;
    EXPECT_NE(sweep.seen.find("\rkestrel: size 2 of 2, 2 KB; about "), std::string::npos)
        << sweep.seen;
    EXPECT_EQ(s.out.find("kestrel: size"), std::string::npos) << s.out;

    const RunResult off = run_program(short_run());
    ASSERT_TRUE(off.finished);
    EXPECT_EQ(off.err.find("left"), std::string::npos) << off.err;
    EXPECT_EQ(off.out.find("left"), std::string::npos) << off.out;
}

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
    EXPECT_EQ(check_report(without_notes(r.out), e), "") << r.out;
}

// Keys typed ahead end the run at the next boundary, and the program takes them all, so that
// none is left for the shell.
TEST(LinuxProgram, KeysWaitingOnTheTerminalEndTheRunAndAreAllTaken) {
    PtyChild child;
    ASSERT_TRUE(pty_start(&child, short_run()));
    ASSERT_TRUE(pty_wait_for(&child, "Press any key to exit early.", 20));
    pty_send(&child, "xyz");
    const RunResult r = pty_finish(&child, 30);
    int waiting = -1;
    EXPECT_EQ(ioctl(child.slave, FIONREAD, &waiting), 0);
    pty_close(&child);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(waiting, 0) << "keys left for the shell";
    ReportExpect e;
    e.ticks_per_second = "18.21";
    e.stopped_early = true;
    std::string out = without_notes(r.out);
    for (size_t at; (at = out.find('\r')) != std::string::npos;) out.erase(at, 1);
    EXPECT_EQ(check_report(out, e), "") << r.out;
}

TEST(LinuxProgram, InTheBackgroundItLeavesTheTerminalAloneAndSeesNoKeys) {
    PtyChild child;
    ASSERT_TRUE(pty_start(&child, short_run(), Seat::background_job));
    ASSERT_TRUE(pty_wait_for(&child, "Press any key to exit early.", 20)) << child.seen;
    pty_send(&child, "Z");  // typed at the terminal, which belongs to the foreground
    const RunResult r = pty_finish(&child, 60);
    EXPECT_TRUE(modes_as_at_start(child));
    pty_close(&child);
    ASSERT_TRUE(r.finished) << "stopped for touching the terminal?\n" << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Test of RAM memory write"), std::string::npos) << r.out;
}

// On a terminal every signal that ends a process is taken to put the terminal back first; the
// one a file past its size limit raises must still be a failed write, not such an ending.
TEST(LinuxProgram, OnATerminalAReportThatCannotBeWrittenPutsTheTerminalBack) {
    struct Case {
        Output output;
        long file_size_limit;
        const char* message;
    } cases[] = {
        {Output::dev_full, 0, "No space left on device"},
        {Output::file, 300, "File too large"},
    };
    for (const Case& c : cases) {
        TempFile file;
        PtyChild child;
        RunJob job = short_run();
        job.output = c.output;  // the keyboard and standard error stay on the terminal
        job.output_path = file.path;
        job.file_size_limit = c.file_size_limit;
        ASSERT_TRUE(pty_start(&child, job));
        const RunResult r = pty_finish(&child, 30);
        EXPECT_TRUE(modes_as_at_start(child)) << c.message;
        pty_close(&child);
        ASSERT_TRUE(r.finished) << r.out;
        EXPECT_TRUE(r.exited) << c.message << ": ended by signal " << r.status;
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(without_notes(r.out),
                  std::string("kestrel: the report could not be written: ") + c.message + "\r\n");
    }
}

}  // namespace
