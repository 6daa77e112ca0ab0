// KESTREL.COM's ways out in DOSBox: keys waiting, redirected standard input, a report that
// can't be written, DOS ending the program itself, and too little memory for it. After every run
// CHKCLOCK confirms the timer, vector 8 and IRQ 0; where DOSEND runs the program it also compares
// INT 0, 23h and 24h with before, and INT 22h with what it is after a plain .COM.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "dosbox_run.h"
#include "kestrel_expect.h"
#include "report_check.h"
#include "run_program.h"

namespace {

using kestrel::dostest::DosboxJob;
using kestrel::dostest::DosboxResult;
using kestrel::dostest::Emulator;
using kestrel::dostest::expect_clean_end;
using kestrel::dostest::report_of;

constexpr double kRunTimeout = 90;
constexpr unsigned kCycles = 20000;
// DOSEND's status when it ended the program itself, and its line when INT 0, 23h and 24h are
// as they were before the program ran and INT 22h is as any .COM leaves it.
constexpr int kEndedByDos = 0x77;
constexpr const char* kVectorsSame = "DOSEND: vectors 00 23 24 as before, 22 as after a plain .COM";
constexpr int kWriteFailed = 1;
constexpr int kDivideError = 255;
constexpr int kNoMemory = 254;
constexpr const char* kDivideMessage = "Divide error: program ended.";

DosboxJob kestrel_job() {
    return kestrel::dostest::short_kestrel_job(KESTREL_COM, {"BMK_MEM_BANDWIDTH=0"}, kCycles,
                                               kRunTimeout);
}

// The folder of this test process's own host files; each test removes it when done.
std::string host_folder() {
    return testing::TempDir() + "kestrel-endings-" + std::to_string(getpid());
}

// A host file of the given bytes under a DOS name, in the test's own folder.
std::string host_file(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(host_folder());
    const std::string path = host_folder() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

bool screen_has(const DosboxResult& r, const std::string& line) {
    for (const std::string& l : split_lines(r.screen)) {
        if (l.find(line) != std::string::npos) return true;
    }
    return false;
}

class KestrelEndings : public testing::Test {
 protected:
    void SetUp() override {
        if (!kestrel::dostest::dosbox_available()) GTEST_SKIP() << "dosbox or timeout not on PATH";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(host_folder(), ec);
    }
};

struct InputCase {
    const char* name;
    const char* file;   // copied to C: under this name; nullptr for a device
    const char* bytes;  // the file's contents
};
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class RedirectedInput : public KestrelEndings, public testing::WithParamInterface<InputCase> {};

// DOS answers "a key is waiting" forever from redirected input; the keys must come from the
// keyboard all the same.
TEST_P(RedirectedInput, RunsEveryTestAndEnds) {
    const InputCase& c = GetParam();
    DosboxJob job = kestrel_job();
    if (c.file == nullptr) {
        job.input = "NUL";
    } else {
        job.files.push_back(host_file(c.file, c.bytes));
        job.input = c.file;
    }
    const DosboxResult r = run_dosbox(job);
    expect_clean_end(r);
    EXPECT_EQ(check_report(r.output, report_of("18.21", "throughput")), "") << describe(r);
}

INSTANTIATE_TEST_SUITE_P(Sources, RedirectedInput,
                         testing::Values(InputCase{"nul", nullptr, ""},
                                         InputCase{"empty", "EMPTY.TXT", ""},
                                         InputCase{"one_byte", "ONE.TXT", "x"}),
                         [](const testing::TestParamInfo<InputCase>& p) { return p.param.name; });

TEST_F(KestrelEndings, KeyTypedWithInputRedirectedStillEndsTheRun) {
    DosboxJob job = kestrel_job();
    job.input = "NUL";
    job.keys = "xy";
    const DosboxResult r = run_dosbox(job);
    expect_clean_end(r);
    ReportExpect e;
    e.ticks_per_second = "18.21";
    e.stopped_early = true;
    EXPECT_EQ(check_report(r.output, e), "") << describe(r);
    EXPECT_EQ(r.clock.keys_left, 0u) << describe(r);
}

// Each case in DOSBox 0.74 and in DOSBox-X.
class InBothEmulators : public KestrelEndings, public testing::WithParamInterface<Emulator> {
 protected:
    void SetUp() override {
        if (GetParam() == Emulator::dosbox) {
            KestrelEndings::SetUp();
        } else if (!kestrel::dostest::dosboxx_available()) {
            GTEST_SKIP() << "node, timeout or the emulators package (npm ci) missing";
        }
    }
};

// Arrow keys waiting end the run as any key does, and each is taken whole, though DOS hands it
// over as two reads (00h, then its scan code): the DOS prompt must find neither a key in the
// BIOS ring nor the scan code DOS holds back after the first read (READKEYS, run next, reads
// through DOS and shows what is left). With standard input redirected the keys come from the
// BIOS, a key a read.
TEST_P(InBothEmulators, ArrowKeysWaitingAreTakenWhole) {
    // Up, Down, Left and Right, each as a PC's own arrow and as an enhanced keyboard's grey one.
    const unsigned arrows[] = {0x4800, 0x50E0, 0x4B00, 0x4DE0, 0x48E0, 0x5000, 0x4BE0, 0x4D00};
    struct Row {
        const char* what;
        std::size_t keys;
        const char* input;
    };
    const Row rows[] = {
        {"8 arrow keys", 8, ""},
        {"15 arrow keys, a full buffer", kestrel::dostest::kMaxStuffedKeys, ""},
        {"15 arrow keys, input from NUL", kestrel::dostest::kMaxStuffedKeys, "NUL"},
    };
    std::vector<DosboxJob> jobs;
    for (const Row& row : rows) {
        DosboxJob job = kestrel_job();
        job.emulator = GetParam();
        job.files.push_back(KESTREL_DOS_FIXTURES_DIR "/READKEYS.COM");
        for (std::size_t i = 0; i < row.keys; ++i)
            job.key_words.push_back(arrows[i % std::size(arrows)]);
        job.input = row.input;
        job.next_command = "READKEYS";
        jobs.push_back(job);
    }
    const std::vector<DosboxResult> results = kestrel::dostest::run_dosbox_all(jobs);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        const DosboxResult& r = results[i];
        expect_clean_end(r);
        ReportExpect e;
        e.ticks_per_second = "18.21";
        e.stopped_early = true;
        EXPECT_EQ(check_report(r.output, e), "") << describe(r);
        EXPECT_EQ(r.clock.keys_left, 0u) << describe(r);
        EXPECT_EQ(r.next_output, "\r\n") << describe(r);
    }
}

INSTANTIATE_TEST_SUITE_P(Emulators, InBothEmulators,
                         testing::Values(Emulator::dosbox, Emulator::dosbox_x),
                         [](const testing::TestParamInfo<Emulator>& p) {
                             return p.param == Emulator::dosbox ? "Dosbox074" : "DosboxX";
                         });

TEST_F(KestrelEndings, ReportToAFullDiskFailsWithAMessage) {
    if (std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null") != 0)
        GTEST_SKIP() << "mkfs.fat or mcopy not on PATH";
    // A 1.44 MB floppy with one 512-byte cluster free: the report's first whole buffer no
    // longer fits.
    constexpr long kDataBytes = 2847L * 512;
    const std::string image = host_file("FULL.IMG", "");
    const std::string filler = host_file("BIG.BIN", std::string(kDataBytes - 512, 'x'));
    std::remove(image.c_str());
    ASSERT_EQ(std::system(("mkfs.fat -C " + image + " 1440 >/dev/null && mcopy -o -i " + image +
                           " " + filler + " ::")
                              .c_str()),
              0);
    DosboxJob job = kestrel_job();
    job.floppy = image;
    job.output_path = "A:\\OUT.TXT";
    const DosboxResult r = run_dosbox(job);
    expect_clean_end(r, kWriteFailed);
    EXPECT_TRUE(screen_has(r, "Kestrel: the report could not be written: disk full"))
        << describe(r);
}

struct DosEndCase {
    const char* name;
    const char* mode;  // DOSEND's first argument
    int exit_status;
    const char* screen_line;  // expected on the screen, or nullptr
};
void PrintTo(const DosEndCase& c, std::ostream* os) { *os << c.name; }

// Each case in DOSBox 0.74 and in DOSBox-X.
class EndedByDos : public KestrelEndings,
                   public testing::WithParamInterface<std::tuple<DosEndCase, Emulator>> {
 protected:
    void SetUp() override {
        if (std::get<1>(GetParam()) == Emulator::dosbox) {
            KestrelEndings::SetUp();
        } else if (!kestrel::dostest::dosboxx_available()) {
            GTEST_SKIP() << "node, timeout or the emulators package (npm ci) missing";
        }
    }
};

// DOSEND lets the program end by itself; ends it from inside its own DOS call, as DOS's default
// Ctrl-Break and "Abort" do; raises INT 23h (our hook's Ctrl-Break: status 0) or INT 0 there; or
// raises a critical error at its first write to standard output. DOSBox's default INT 23h is not
// among them: raised from a program it hangs DOSBox.
TEST_P(EndedByDos, PutsTheMachineBack) {
    const DosEndCase& c = std::get<0>(GetParam());
    DosboxJob job = kestrel_job();
    job.emulator = std::get<1>(GetParam());
    job.files.push_back(KESTREL_DOS_FIXTURES_DIR "/DOSEND.COM");
    job.command_line = std::string("DOSEND ") + c.mode + " KESTREL.COM";
    const DosboxResult r = run_dosbox(job);
    expect_clean_end(r, c.exit_status);
    const std::vector<std::string> lines = split_lines(r.output);
    ASSERT_FALSE(lines.empty()) << describe(r);
    EXPECT_EQ(lines.back(), kVectorsSame) << describe(r);
    if (c.screen_line != nullptr) {
        EXPECT_TRUE(screen_has(r, c.screen_line)) << describe(r);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EndedByDos,
    testing::Combine(
        testing::Values(DosEndCase{"normal_end", "N", 0, nullptr},
                        DosEndCase{"at_start_up", "S", kEndedByDos, nullptr},
                        DosEndCase{"clock_installed", "C", kEndedByDos, nullptr},
                        DosEndCase{"break_with_the_clock", "CB", 0, nullptr},
                        DosEndCase{"divide_error_at_start_up", "SD", kDivideError, kDivideMessage},
                        DosEndCase{"divide_error_with_the_clock", "CD", kDivideError,
                                   kDivideMessage},
                        DosEndCase{"critical_error_fails_the_write", "E", kWriteFailed,
                                   "Kestrel: the report could not be written: disk error"}),
        testing::Values(Emulator::dosbox, Emulator::dosbox_x)),
    [](const testing::TestParamInfo<std::tuple<DosEndCase, Emulator>>& p) {
        return std::string(std::get<0>(p.param).name) +
               (std::get<1>(p.param) == Emulator::dosbox ? "_dosbox074" : "_dosboxx");
    });

// LOWMEM runs the program in a block of exactly so many paragraphs, as on a machine with only
// that much free: one fewer than it keeps, and it refuses with its line and status 254 before it
// has changed anything; just as many, and it runs, each test without room for its area.
TEST_F(KestrelEndings, TooLittleMemoryRefusesBeforeAnythingChanges) {
    const unsigned long kept = kestrel::dostest::resident_paragraphs(KESTREL_MAP);
    ASSERT_GT(kept, 0u) << "no __resident_paragraphs in " KESTREL_MAP;
    const unsigned long blocks[] = {kept - 1, kept};
    std::vector<DosboxJob> jobs;
    for (unsigned long block : blocks) {
        jobs.push_back(kestrel_job());
        jobs.back().files.push_back(KESTREL_DOS_FIXTURES_DIR "/LOWMEM.COM");
        jobs.back().command_line = "LOWMEM " + std::to_string(block) + " KESTREL.COM";
    }
    const std::vector<DosboxResult> r = kestrel::dostest::run_dosbox_all(jobs);
    expect_clean_end(r[0], kNoMemory);
    EXPECT_EQ(r[0].output, "") << describe(r[0]);
    EXPECT_TRUE(screen_has(r[0], "Not enough memory for the program.")) << describe(r[0]);
    expect_clean_end(r[1]);
    ReportExpect e = report_of("18.21", "throughput");
    for (BenchExpect& b : e.benches) {
        b.aborted = true;
        b.failure_message = "Unable to allocate 65536 bytes of memory.";
    }
    EXPECT_EQ(check_report(r[1].output, e), "") << r[1].output;
}

}  // namespace
