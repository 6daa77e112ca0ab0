// Proves the runner, KEYSTUF and CHKCLOCK on small DOS programs of our own, each built to show one
// thing the tools must catch, in DOSBox 0.74 and in DOSBox-X alike; then what only DOSBox-X can
// do: keys typed while a program runs, the console text, other processor types.
#include "dosbox_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using kestrel::dostest::ClockFacts;
using kestrel::dostest::DosboxJob;
using kestrel::dostest::DosboxResult;
using kestrel::dostest::Emulator;
using kestrel::dostest::run_dosbox_all;
using kestrel::dostest::VectorMatch;

// Generous for a run of about a second, short enough that a hang fails the test quickly.
constexpr double kRunTimeout = 30;
// Mode 3 at the BIOS rate counts down by two from 65536; a sampler that misses the top of the
// period would report much less.
constexpr unsigned kBiosRateMinMax = 65000;
// FASTCLK's reload for about 1 kHz.
constexpr unsigned kFastReload = 1193;
constexpr unsigned kMode2Status = 0x34;  // lo/hi, mode 2, binary

std::string fixture(const char* com) { return std::string(KESTREL_DOS_FIXTURES_DIR) + "/" + com; }

DosboxJob job_for(const char* com, const std::string& command_line,
                  Emulator emulator = Emulator::dosbox) {
    DosboxJob job;
    job.files = {fixture(com)};
    job.command_line = command_line;
    job.timeout_seconds = kRunTimeout;
    job.emulator = emulator;
    // Emulated time follows the cycle count either way; turbo only stops waiting for the host.
    job.turbo = emulator == Emulator::dosbox_x;
    return job;
}

// The state a well-behaved program leaves: BIOS timer setup and rate, the fresh vector 8.
void expect_clean_clock(const DosboxResult& r) {
    ASSERT_TRUE(r.clock.valid) << describe(r);
    EXPECT_EQ(r.clock.timer_status, kestrel::dostest::kBiosTimerStatus) << describe(r);
    EXPECT_GE(r.clock.max_count, kBiosRateMinMax) << describe(r);
    EXPECT_EQ(r.clock.vec8_segment, kestrel::dostest::kFreshVec8Segment) << describe(r);
    EXPECT_EQ(r.clock.vec8_offset, kestrel::dostest::kFreshVec8Offset) << describe(r);
    EXPECT_EQ(r.clock.vec8, VectorMatch::same) << describe(r);
}

// Every test of this suite runs in both emulators.
class DosboxTools : public testing::TestWithParam<Emulator> {
 protected:
    void SetUp() override {
        if (GetParam() == Emulator::dosbox && !kestrel::dostest::dosbox_available())
            GTEST_SKIP() << "dosbox or timeout not on PATH";
        if (GetParam() == Emulator::dosbox_x && !kestrel::dostest::dosboxx_available())
            GTEST_SKIP() << "node, timeout or the emulators package (npm ci) missing";
    }
    DosboxJob job_for(const char* com, const std::string& command_line) const {
        return ::job_for(com, command_line, GetParam());
    }
};

TEST_P(DosboxTools, OutputAndExitStatusComeBack) {
    const DosboxResult r = kestrel::dostest::run_dosbox(job_for("EXITCODE.COM", "EXITCODE 3"));
    ASSERT_TRUE(r.error.empty()) << describe(r);
    EXPECT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.output, "exit 3\r\n") << describe(r);
    EXPECT_EQ(r.exit_status, 3) << describe(r);
    expect_clean_clock(r);
    EXPECT_EQ(r.clock.keys_left, 0u) << describe(r);
    EXPECT_TRUE(r.folder.empty()) << "a clean run's folder should be gone: " << r.folder;
}

// The ladder's edges, run in parallel: each run must get its own folder and its own answers.
TEST_P(DosboxTools, ParallelRunsKeepTheirExitStatusesApart) {
    const std::vector<int> statuses = {0, 1, 128, 254, 255};
    std::vector<DosboxJob> jobs;
    for (const int s : statuses) {
        jobs.push_back(job_for("EXITCODE.COM", "EXITCODE " + std::to_string(s)));
    }
    const std::vector<DosboxResult> results = run_dosbox_all(jobs);
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        SCOPED_TRACE("status " + std::to_string(statuses[i]));
        EXPECT_TRUE(results[i].error.empty()) << describe(results[i]);
        EXPECT_EQ(results[i].output, "exit " + std::to_string(statuses[i]) + "\r\n")
            << describe(results[i]);
        EXPECT_EQ(results[i].exit_status, statuses[i]) << describe(results[i]);
    }
}

TEST_P(DosboxTools, EnvironmentReachesTheProgram) {
    DosboxJob job = job_for("ENVDUMP.COM", "ENVDUMP");
    job.environment = {"KESTREL_A=MixedCase", "b=x=y"};
    const DosboxResult r = kestrel::dostest::run_dosbox(job);
    ASSERT_TRUE(r.error.empty()) << describe(r);
    // DOS upper-cases the name, keeps the value, and a second = belongs to the value.
    EXPECT_NE(r.output.find("\r\nKESTREL_A=MixedCase\r\n"), std::string::npos) << describe(r);
    EXPECT_NE(r.output.find("\r\nB=x=y\r\n"), std::string::npos) << describe(r);
}

TEST_P(DosboxTools, HangIsCutOffByTheTimeoutAndItsFolderKept) {
    DosboxJob job = job_for("HANG.COM", "HANG");
    job.timeout_seconds = 2;
    const DosboxResult r = kestrel::dostest::run_dosbox(job);
    EXPECT_FALSE(r.finished) << describe(r);
    EXPECT_EQ(r.exit_status, -1) << describe(r);
    EXPECT_FALSE(r.clock.valid) << describe(r);
    // DOSBox 0.74 is stopped by `timeout`; DOSBox-X's runner stops itself at the job's timeout
    // but may take a few seconds more to start, copy the files back and stop the machine on a
    // busy host, and `timeout` steps in only 10 s later.
    const double slack = GetParam() == Emulator::dosbox ? 6 : 16;
    EXPECT_LT(r.seconds, job.timeout_seconds + slack) << describe(r);
    ASSERT_FALSE(r.folder.empty()) << describe(r);
    const char* log = GetParam() == Emulator::dosbox ? "dosbox.log" : "runner.log";
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(r.folder) / log));
    EXPECT_TRUE(kestrel::dostest::remove_run_folder(r.folder));
}

// Keys typed ahead arrive in order, including those the shell would take for itself and keys
// that only a scan code names; CHKCLOCK counts what the program left in the BIOS ring, and
// READKEYS run next shows what DOS still hands over, the second half of a key included.
TEST_P(DosboxTools, StuffedKeysArriveAndLeftoversAreCounted) {
    constexpr unsigned kUp = 0x4800;      // an arrow: character 00h, its scan code beside it
    constexpr unsigned kGreyUp = 0x48E0;  // the same key on an enhanced keyboard's own block
    constexpr unsigned kF1 = 0x3B00;
    const std::vector<unsigned> none;
    const std::vector<unsigned> extended = {kUp, kGreyUp, kF1};
    const std::vector<unsigned> up = {kUp};
    struct Row {
        const char* what;
        const char* com;
        const char* command;
        std::string keys;
        const std::vector<unsigned>& words;  // ring words after the keys
        const char* output;
        int exit_status;
        unsigned keys_left;
        const char* next_output;  // READKEYS's, run after CHKCLOCK
    };
    const Row rows[] = {
        {"letters and shell characters via DOS", "READKEYS.COM", "READKEYS", "a% <|>~\r\x1b", none,
         "61 25 20 3C 7C 3E 7E 0D 1B\r\n", 9, 0, "\r\n"},
        {"scan codes via INT 16h", "READKEYS.COM", "READKEYS BIOS", "A\x1b\r z", none,
         "1E41 011B 1C0D 3920 2C7A\r\n", 5, 0, "\r\n"},
        // INT 16h 00h hands the grey arrow over as the plain one, as a PC's BIOS does.
        {"ring words via INT 16h", "READKEYS.COM", "READKEYS BIOS", "a", extended,
         "1E61 4800 4800 3B00\r\n", 4, 0, "\r\n"},
        {"extended keys via DOS, two reads each", "READKEYS.COM", "READKEYS", "a", extended,
         "61 00 48 00 48 00 3B\r\n", 7, 0, "\r\n"},
        {"a full buffer", "READKEYS.COM", "READKEYS", "0123456789ABCDE", none,
         "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45\r\n", 15, 0, "\r\n"},
        {"a program that reads none", "EXITCODE.COM", "EXITCODE 0", "xyz", up, "exit 0\r\n", 0, 4,
         "78 79 7A 00 48\r\n"},
        // The ring is empty, but DOS holds the scan code back for the next read.
        {"a program that reads half a key", "WAITKEY.COM", "WAITKEY", "", up,
         "waiting for a key\r\n00\r\n", 0, 0, "48\r\n"},
    };
    std::vector<DosboxJob> jobs;
    for (const Row& row : rows) {
        DosboxJob job = job_for(row.com, row.command);
        if (std::string(row.com) != "READKEYS.COM") job.files.push_back(fixture("READKEYS.COM"));
        job.keys = row.keys;
        job.key_words = row.words;
        job.next_command = "READKEYS";
        jobs.push_back(job);
    }
    const std::vector<DosboxResult> results = run_dosbox_all(jobs);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        const DosboxResult& r = results[i];
        ASSERT_TRUE(r.error.empty()) << describe(r);
        EXPECT_EQ(r.output, rows[i].output) << describe(r);
        EXPECT_EQ(r.exit_status, rows[i].exit_status) << describe(r);
        ASSERT_TRUE(r.clock.valid) << describe(r);
        EXPECT_EQ(r.clock.keys_left, rows[i].keys_left) << describe(r);
        EXPECT_EQ(r.next_output, rows[i].next_output) << describe(r);
    }
}

// KEYSTUF's escapes, read back from the ring as words; a bad one stops it there, and the keys
// before it stay.
TEST_P(DosboxTools, KeystufEscapesGiveTheirRingWords) {
    constexpr const char* kBadEscape = "KEYSTUF: ~ needs two hex digits, or K and four\r\n";
    struct Row {
        const char* tail;
        const char* output;
        int exit_status;
        const char* ring;  // READKEYS BIOS, run next
    };
    const Row rows[] = {
        {"~K4800~k3b00x~41~7E", "", 0, "4800 3B00 2D78 1E41 297E\r\n"},
        {"a~K48", kBadEscape, 2, "1E61\r\n"},
        {"a~K48G0", kBadEscape, 2, "1E61\r\n"},
        {"a~4", kBadEscape, 2, "1E61\r\n"},
        {"a~", kBadEscape, 2, "1E61\r\n"},
    };
    std::vector<DosboxJob> jobs;
    for (const Row& row : rows) {
        jobs.push_back(job_for("READKEYS.COM", std::string("KEYSTUF ") + row.tail));
        jobs.back().next_command = "READKEYS BIOS";
    }
    const std::vector<DosboxResult> results = run_dosbox_all(jobs);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(rows[i].tail);
        const DosboxResult& r = results[i];
        EXPECT_EQ(r.output, rows[i].output) << describe(r);
        EXPECT_EQ(r.exit_status, rows[i].exit_status) << describe(r);
        EXPECT_EQ(r.next_output, rows[i].ring) << describe(r);
    }
}

TEST_P(DosboxTools, FastTimerLeftBehindIsSeenAgainstACleanRun) {
    const std::vector<DosboxResult> results =
        run_dosbox_all({job_for("EXITCODE.COM", "EXITCODE 0"), job_for("FASTCLK.COM", "FASTCLK")});
    const DosboxResult& clean = results[0];
    const DosboxResult& fast = results[1];
    expect_clean_clock(clean);
    ASSERT_TRUE(fast.clock.valid) << describe(fast);
    EXPECT_EQ(fast.output, std::to_string(kFastReload) + "\r\n") << describe(fast);
    EXPECT_EQ(fast.clock.timer_status, kMode2Status) << describe(fast);
    EXPECT_LE(fast.clock.max_count, kFastReload) << describe(fast);
    // Near the top of its period too, or the sampler is not covering one.
    EXPECT_GE(fast.clock.max_count, kFastReload * 9 / 10) << describe(fast);
    EXPECT_EQ(fast.clock.vec8, VectorMatch::same) << describe(fast);
}

TEST_P(DosboxTools, ChangedVectorIsSeen) {
    const DosboxResult r = kestrel::dostest::run_dosbox(job_for("NEWVEC8.COM", "NEWVEC8"));
    ASSERT_TRUE(r.clock.valid) << describe(r);
    char printed[16];
    std::snprintf(printed, sizeof printed, "%04X:%04X\r\n", r.clock.vec8_segment,
                  r.clock.vec8_offset);
    EXPECT_EQ(r.output, printed) << describe(r);
    EXPECT_EQ(r.clock.vec8, VectorMatch::changed) << describe(r);
    // The new vector reaches the same handler, so the timer itself is as the BIOS left it.
    EXPECT_EQ(r.clock.vec8_segment * 16 + r.clock.vec8_offset,
              kestrel::dostest::kFreshVec8Segment * 16 + kestrel::dostest::kFreshVec8Offset);
    EXPECT_EQ(r.clock.timer_status, kestrel::dostest::kBiosTimerStatus) << describe(r);
}

// DOSEND runs the program with its arguments and ends with its status when nothing it waits
// for comes (EXITCODE sets no vector), then says the vectors it watches are as they were.
TEST_P(DosboxTools, DosendPassesTheTailAndTheStatusThrough) {
    for (const char* mode : {"S", "N"}) {
        DosboxJob job = job_for("EXITCODE.COM", std::string("DOSEND ") + mode + " EXITCODE.COM 3");
        job.files.push_back(fixture("DOSEND.COM"));
        const DosboxResult r = kestrel::dostest::run_dosbox(job);
        EXPECT_EQ(r.output,
                  "exit 3\r\nDOSEND: vectors 00 23 24 as before, 22 as after a plain .COM\r\n")
            << mode << "\n"
            << describe(r);
        EXPECT_EQ(r.exit_status, 3) << mode << "\n" << describe(r);
    }
}

// A program that pointed its PSP's terminate address into itself leaves INT 22h there, in the
// memory DOS took back; DOSEND tells that from INT 22h after its own plain .COM.
TEST_P(DosboxTools, DosendSeesInt22hLeftInTheProgram) {
    DosboxJob job = job_for("NEWTERM.COM", "DOSEND N NEWTERM.COM");
    job.files.push_back(fixture("DOSEND.COM"));
    const DosboxResult r = kestrel::dostest::run_dosbox(job);
    EXPECT_EQ(r.output, "DOSEND: vector 22 changed\r\n") << describe(r);
    EXPECT_EQ(r.exit_status, 0) << describe(r);
}

// The C++ path of the DOS build: a -m16 object called from assembly with 32-bit arguments.
TEST_P(DosboxTools, CxxObjectLinksAndRuns) {
    const DosboxResult r = kestrel::dostest::run_dosbox(job_for("CXXCALL.COM", "CXXCALL"));
    EXPECT_EQ(r.output, "cxx 42\r\n") << describe(r);
    EXPECT_EQ(r.exit_status, 42) << describe(r);
}

// What only DOSBox-X does.
class DosboxXTools : public testing::Test {
 protected:
    void SetUp() override {
        if (!kestrel::dostest::dosboxx_available())
            GTEST_SKIP() << "node, timeout or the emulators package (npm ci) missing";
    }
};

// The tools and the processor check of a program are only worth something on the machines that
// check refuses: CHKCLOCK must report the fresh state after a run on each of them.
TEST_F(DosboxXTools, ToolsReportOnEveryProcessorType) {
    const char* const cputypes[] = {"8086", "286", "386", "486"};
    std::vector<DosboxJob> jobs;
    for (const char* cputype : cputypes) {
        jobs.push_back(job_for("EXITCODE.COM", "EXITCODE 5", Emulator::dosbox_x));
        jobs.back().cputype = cputype;
        jobs.back().keys = "k";
    }
    const std::vector<DosboxResult> results = run_dosbox_all(jobs);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(std::string("cputype=") + cputypes[i]);
        const DosboxResult& r = results[i];
        EXPECT_TRUE(r.error.empty()) << describe(r);
        EXPECT_EQ(r.output, "exit 5\r\n") << describe(r);
        EXPECT_EQ(r.exit_status, 5) << describe(r);
        expect_clean_clock(r);
        EXPECT_EQ(r.clock.keys_left, 1u) << describe(r);
    }
}

// The runner types the key only once the program has asked for it, so the program must already
// be waiting: a key typed ahead would do as well, which is why WAITKEY says so first.
TEST_F(DosboxXTools, KeyTypedWhenTheConsoleShowsTextReachesTheRunningProgram) {
    DosboxJob job = job_for("WAITKEY.COM", "WAITKEY", Emulator::dosbox_x);
    job.key_when = "waiting for a key";
    const DosboxResult r = kestrel::dostest::run_dosbox(job);
    ASSERT_TRUE(r.error.empty()) << describe(r);
    EXPECT_EQ(r.output, "waiting for a key\r\n20\r\n") << describe(r);
    EXPECT_EQ(r.exit_status, 0) << describe(r);
    expect_clean_clock(r);
    EXPECT_EQ(r.clock.keys_left, 0u) << describe(r);
}

// Where a program's two output handles can be read back. Standard output reaches the console
// text whether it is redirected (then it is in OUT.TXT too) or not; standard error, the console
// device itself, never does: a message on handle 2 is read from the screen instead.
TEST_F(DosboxXTools, ConsoleTextShowsStandardOutputButNotStandardError) {
    const std::string line1 = "written to handle 1\r\n";
    const std::string line2 = "written to handle 2";
    DosboxJob redirected = job_for("HANDLES.COM", "HANDLES", Emulator::dosbox_x);
    redirected.cputype = "8086";
    DosboxJob on_console = redirected;
    on_console.output_to_console = true;
    const std::vector<DosboxResult> results = run_dosbox_all({redirected, on_console});
    for (const DosboxResult& r : results) {
        ASSERT_TRUE(r.error.empty()) << describe(r);
        EXPECT_EQ(r.output, line1) << describe(r);
        EXPECT_NE(r.console.find(line1), std::string::npos) << r.console;
        // The status ladder's echo follows the program; the screen dump after it shows line 2.
        const std::string during_program = r.console.substr(0, r.console.find("rc="));
        EXPECT_EQ(during_program.find(line2), std::string::npos) << r.console;
        EXPECT_EQ(r.exit_status, 0) << describe(r);
        expect_clean_clock(r);
    }
}

// Standard error is read back from the text screen, colour or monochrome; standard output,
// redirected, is not on it.
TEST_P(DosboxTools, ScreenShowsStandardErrorAndNotRedirectedOutput) {
    std::vector<DosboxJob> jobs = {job_for("HANDLES.COM", "HANDLES")};
    if (GetParam() == Emulator::dosbox_x) {
        jobs.push_back(jobs.back());
        jobs.back().machine = "hercules";
    }
    for (const DosboxResult& r : run_dosbox_all(jobs)) {
        ASSERT_TRUE(r.error.empty()) << describe(r);
        EXPECT_EQ(r.output, "written to handle 1\r\n") << describe(r);
        const std::vector<std::string> screen = split_lines(r.screen);
        EXPECT_NE(std::find(screen.begin(), screen.end(), "written to handle 2"), screen.end())
            << r.screen;
        EXPECT_EQ(r.screen.find("handle 1"), std::string::npos) << r.screen;
        for (std::size_t i = 0; i < r.screen.size(); ++i) {
            if (r.screen[i] == '\n') {
                ASSERT_TRUE(i > 0 && r.screen[i - 1] == '\r');
            }
            if (r.screen[i] == ' ') {
                ASSERT_NE(r.screen[i + 1], '\r') << "blank left at a line end";
            }
        }
        expect_clean_clock(r);
    }
}

INSTANTIATE_TEST_SUITE_P(Emulators, DosboxTools,
                         testing::Values(Emulator::dosbox, Emulator::dosbox_x),
                         [](const testing::TestParamInfo<Emulator>& p) {
                             return p.param == Emulator::dosbox ? "Dosbox074" : "DosboxX";
                         });

// Jobs the runner must refuse before starting DOSBox: they would run, but report nonsense.
TEST(DosboxJobChecks, BadJobsAreRefusedWithoutARun) {
    struct Row {
        const char* what;
        DosboxJob job;
    };
    DosboxJob base = job_for("EXITCODE.COM", "EXITCODE 0");
    std::vector<Row> rows;
    rows.push_back({"more keys than the buffer holds", base});
    rows.back().job.keys = std::string(kestrel::dostest::kMaxStuffedKeys + 1, 'k');
    rows.push_back({"more keys than the buffer holds, with ring words", base});
    rows.back().job.keys = std::string(kestrel::dostest::kMaxStuffedKeys, 'k');
    rows.back().job.key_words = {0x4800};
    rows.push_back({"a ring word wider than 16 bits", base});
    rows.back().job.key_words = {0x14800};
    rows.push_back({"a next command that was not copied", base});
    rows.back().job.next_command = "READKEYS";
    rows.push_back({"a redirection of its own", base});
    rows.back().job.command_line = "EXITCODE 0 > X.TXT";
    rows.push_back({"a program that was not copied", base});
    rows.back().job.command_line = "MISSING 0";
    rows.push_back({"a name that is not 8.3", base});
    rows.back().job.files = {fixture("EXITCODE.COM"), fixture("EXITCODE.elf") + "x"};
    rows.push_back({"an environment entry without =", base});
    rows.back().job.environment = {"NOVALUE"};
    rows.push_back({"a DOSBox-X setting for DOSBox 0.74", base});
    rows.back().job.fpu = false;
    rows.push_back({"a key to type in DOSBox 0.74", base});
    rows.back().job.key_when = "exit";
    rows.push_back({"an input of two words", base});
    rows.back().job.input = "A B";
    rows.push_back(
        {"a floppy image in DOSBox-X", job_for("EXITCODE.COM", "EXITCODE 0", Emulator::dosbox_x)});
    rows.back().job.floppy = fixture("EXITCODE.COM");
    rows.push_back(
        {"a machine type of two words", job_for("EXITCODE.COM", "EXITCODE 0", Emulator::dosbox_x)});
    rows.back().job.machine = "svga s3";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const DosboxResult r = kestrel::dostest::run_dosbox(row.job);
        EXPECT_FALSE(r.error.empty());
        EXPECT_FALSE(r.finished);
        EXPECT_EQ(r.seconds, 0.0) << "DOSBox should not have been started";
        if (!r.folder.empty()) {
            EXPECT_TRUE(kestrel::dostest::remove_run_folder(r.folder));
        }
    }
}

TEST(ChkclockLine, ParsesTheLineAndRejectsDamagedOnes) {
    const ClockFacts fresh = kestrel::dostest::parse_chkclock_line(
        "timer=36 max=65534 vec8=F000:FEA5 same=yes keys=0 imr=B8\r\n");
    ASSERT_TRUE(fresh.valid);
    EXPECT_EQ(fresh.timer_status, 0x36u);
    EXPECT_EQ(fresh.max_count, 65534u);
    EXPECT_EQ(fresh.vec8_segment, 0xF000u);
    EXPECT_EQ(fresh.vec8_offset, 0xFEA5u);
    EXPECT_EQ(fresh.vec8, VectorMatch::same);
    EXPECT_EQ(fresh.keys_left, 0u);
    EXPECT_EQ(fresh.pic_mask, 0xB8u);

    const ClockFacts changed = kestrel::dostest::parse_chkclock_line(
        "timer=34 max=1188 vec8=0C2A:0004 same=no keys=15 imr=F9");
    ASSERT_TRUE(changed.valid);
    EXPECT_EQ(changed.max_count, 1188u);
    EXPECT_EQ(changed.vec8, VectorMatch::changed);
    EXPECT_EQ(changed.keys_left, 15u);

    EXPECT_EQ(kestrel::dostest::parse_chkclock_line(
                  "timer=36 max=1 vec8=F000:FEA5 same=unknown keys=0 imr=F8\r\n")
                  .vec8,
              VectorMatch::unknown);

    const char* damaged[] = {
        "",
        "usage: CHKCLOCK [SAVE]\r\n",
        "timer=36 max=65534 vec8=F000:FEA5 same=yes keys=0\r\n",         // cut short
        "timer=36 max=65536 vec8=F000:FEA5 same=yes keys=0 imr=F8\r\n",  // wider than a count
        "timer=3 max=65534 vec8=F000:FEA5 same=yes keys=0 imr=F8\r\n",   // digits missing
        "timer=36 max=65534 vec8=F000FEA5 same=yes keys=0 imr=F8\r\n",   // no colon
        "timer=36 max=65534 vec8=F000:FEA5 same=maybe keys=0 imr=F8\r\n",
        "timer=36 max=65534 vec8=F000:FEA5 same=yes keys=0 imr=F8\r\nmore",
    };
    for (const char* line : damaged) {
        EXPECT_FALSE(kestrel::dostest::parse_chkclock_line(line).valid) << line;
    }
}

TEST(KeystufArgument, KeepsLettersAndDigitsAndEscapesTheRest) {
    EXPECT_EQ(kestrel::dostest::keystuf_argument("aZ09"), "aZ09");
    EXPECT_EQ(kestrel::dostest::keystuf_argument("% <|>~=,;\r\x1b\xff"),
              "~25~20~3C~7C~3E~7E~3D~2C~3B~0D~1B~FF");
    EXPECT_EQ(kestrel::dostest::keystuf_argument("a", {0x4800, 0x48E0, 0x0100}),
              "a~K4800~K48E0~K0100");
}

}  // namespace
