// KESTREL.COM end to end in DOSBox, headless: the whole report, keys, settings, allocation
// failure, a test area beyond 64 KB, the emulator's cycle count as an oracle for the rates, the
// note on loads that cost what their LEAs cost, the help, and how deep the stack goes.
// After every run CHKCLOCK confirms the timer and vector 8 are as they were.
#include <gtest/gtest.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "dosbox_run.h"
#include "kestrel_expect.h"
#include "program_settings.h"
#include "report_check.h"
#include "run_program.h"

namespace {

using kestrel::dostest::DosboxJob;
using kestrel::dostest::DosboxResult;
using kestrel::dostest::expect_clean_end;
using kestrel::dostest::kLoadsNote;
using kestrel::dostest::report_of;
using kestrel::dostest::short_kestrel_job;
using kestrel::dostest::times_on_screen;

constexpr double kRunTimeout = 90;
// In the normal core every instruction costs one cycle: with N cycles per millisecond, the net
// time of a kilobyte in the throughput loop is its 256 accesses.
constexpr unsigned kCycles = 20000;
constexpr double kPredictedRate = 1000.0 * kCycles / 256;

DosboxJob kestrel_job(const std::vector<std::string>& environment, const std::string& args = "") {
    DosboxJob job = short_kestrel_job(KESTREL_COM, environment, kCycles, kRunTimeout);
    if (!args.empty()) job.command_line += " " + args;
    return job;
}

class KestrelInDosbox : public testing::Test {
 protected:
    void SetUp() override {
        if (!kestrel::dostest::dosbox_available()) GTEST_SKIP() << "dosbox or timeout not on PATH";
    }
};

TEST_F(KestrelInDosbox, PrintsTheWholeReportAndRatesMatchTheCycleCount) {
    const DosboxResult r = run_dosbox(kestrel_job({"BMK_MEM_BANDWIDTH=0"}, "First  run"));
    expect_clean_end(r);
    ReportExpect e = report_of("18.21", "throughput");
    e.title_line = "First run";  // the command tail split into words, joined by single spaces
    std::vector<BenchFigures> figures;
    ASSERT_EQ(check_report(r.output, e, &figures), "") << r.output;
    ASSERT_EQ(figures.size(), 2u);
    for (const BenchFigures& f : figures) {
        EXPECT_NEAR(f.rate / kPredictedRate, 1.0, 0.01) << "rate " << f.rate << "\n" << r.output;
    }
    // The one line on the screen alone: the rates in the units other benchmarks print.
    EXPECT_EQ(times_on_screen(r, "Kestrel:"), 1) << "the throughput loop needs no note\n"
                                                 << describe(r);
    EXPECT_EQ(times_on_screen(r, familiar_line_of(figures, "Kestrel: ")), 1) << describe(r);
}

// A value with more after its digits is read as the classic program reads it, and the screen
// says so before the banner, once each; KESTREL.COM has room for the short form only, and a name
// that is no setting gets no note there.
TEST_F(KestrelInDosbox, NotesSayWhatAMisreadSettingWasReadAs) {
    const DosboxResult r =
        run_dosbox(kestrel_job({"BMK_MEM_BANDWIDTH=0", "BMK_MEM_SIZE=256K", "BMK_TEST_TIME=1s",
                                "BMK_DETAIL=yes", "BMK_MEM_SIZ=3"}));
    expect_clean_end(r);
    ASSERT_EQ(check_report(r.output, report_of("18.21", "throughput", "256")), "") << r.output;
    struct Case {
        const char* note;
        int times;
    } cases[] = {
        {"Kestrel: BMK_MEM_SIZE=256K was read as 256.", 1},
        {"Kestrel: BMK_TEST_TIME=1s was read as 1.", 1},
        {"Kestrel: BMK_DETAIL=yes is no number.", 1},
        {"BMK_MEM_SIZ is", 0},
        {"Kestrel: read ", 1},  // the familiar units at the end
    };
    for (const Case& c : cases) EXPECT_EQ(times_on_screen(r, c.note), c.times) << c.note;
    EXPECT_EQ(times_on_screen(r, "Kestrel:"), 4) << describe(r);
}

TEST_F(KestrelInDosbox, QuotedArgumentsKeepTheirBlanksInTheTitle) {
    // As the Linux build's shell would hand them over: "Sample  run" is one argument.
    DosboxJob job = kestrel_job({}, "\"Sample  run\"   Two \"\" x");
    job.keys = "x";  // the title is all this needs
    const DosboxResult r = run_dosbox(job);
    expect_clean_end(r);
    ReportExpect e;
    e.title_line = "Sample  run Two  x";
    e.ticks_per_second = "18.21";
    e.stopped_early = true;
    e.micro = kestrel::dostest::kMicroCp437;
    EXPECT_EQ(check_report(r.output, e), "") << r.output;
}

TEST_F(KestrelInDosbox, BandwidthLoopCancelsTheLoadsInTheEmulator) {
    // Loads and their LEA twins cost one cycle each here: no net time is left, and the report
    // takes its low-confidence path. One line on the screen, not in the report, says why, once
    // for both tests.
    const DosboxResult r = run_dosbox(kestrel_job({}));
    expect_clean_end(r);
    std::vector<BenchFigures> figures;
    ASSERT_EQ(check_report(r.output, report_of("18.21", "bandwidth"), &figures), "") << r.output;
    for (const BenchFigures& f : figures) EXPECT_TRUE(f.meaningless) << r.output;
    EXPECT_EQ(times_on_screen(r, kLoadsNote), 1) << describe(r);
}

TEST_F(KestrelInDosbox, NoteOnTheLoadsComesOnceInASweepOfManyTests) {
    const DosboxResult r = run_dosbox(kestrel_job({"BMK_MEM_SWEEP=4"}));
    expect_clean_end(r);
    EXPECT_EQ(times_on_screen(r, kLoadsNote), 1) << describe(r);
    EXPECT_EQ(r.output.find("Kestrel:"), std::string::npos) << r.output;
}

// KESTREL /? prints the help at once, under settings that would make a run last for hours:
// nothing read, no clock installed, the machine left as it was.
TEST_F(KestrelInDosbox, SlashQuestionMarkPrintsTheHelpAndRunsNothing) {
    DosboxJob job = kestrel_job({"BMK_DELAY_TIME=30000", "BMK_TEST_TIME=30000"}, "/?");
    job.timeout_seconds = 30;
    const DosboxResult r = run_dosbox(job);
    expect_clean_end(r);
    const std::vector<std::string> lines = split_lines(r.output);
    ASSERT_GE(lines.size(), 3u) << r.output;
    EXPECT_EQ(lines[0], "Kestrel V" KESTREL_VERSION_TEXT);
    EXPECT_EQ(lines[2], "Usage: KESTREL [title words] | /?");
    EXPECT_EQ(lines.back(), "Manual: KESTREL.TXT");
    for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(r.screen.find("Kestrel:"), std::string::npos) << describe(r);

    // Every setting that the sources built into KESTREL.COM read, with the default written at
    // its GET_VALUE call: a setting added to those sources must join the help.
    const std::map<std::string, std::string> read =
        settings_read_by(KESTREL_PROGRAM_FILES, KESTREL_SOURCE_DIR);
    ASSERT_EQ(read.count("BMK_TEST_TIME"), 1u) << "the sources were not found";
    EXPECT_EQ(settings_text(settings_in_help(r.output)), settings_text(read)) << r.output;
}

// Only /? alone asks for the help; the Linux program's options are titles here.
TEST_F(KestrelInDosbox, EveryOtherArgumentIsATitle) {
    const std::vector<std::string> titles = {"-h",      "--help",  "--version", "/h",
                                             "/? more", "more /?", "/??"};
    std::vector<DosboxJob> jobs;
    for (const std::string& title : titles) {
        jobs.push_back(kestrel_job({}, title));
        jobs.back().keys = "x";  // the title is all this needs
    }
    const std::vector<DosboxResult> results = kestrel::dostest::run_dosbox_all(jobs);
    for (std::size_t i = 0; i < results.size(); ++i) {
        expect_clean_end(results[i]);
        ReportExpect e;
        e.title_line = titles[i];
        e.ticks_per_second = "18.21";
        e.stopped_early = true;
        e.micro = kestrel::dostest::kMicroCp437;
        EXPECT_EQ(check_report(results[i].output, e), "") << titles[i] << "\n" << results[i].output;
    }
}

TEST_F(KestrelInDosbox, KeysWaitingEndTheRunAfterTheSpeedLinesAndAreAllTaken) {
    DosboxJob job = kestrel_job({});
    job.keys = "xyz";
    const DosboxResult r = run_dosbox(job);
    expect_clean_end(r);
    ReportExpect e;
    e.ticks_per_second = "18.21";
    e.stopped_early = true;
    EXPECT_EQ(check_report(r.output, e), "") << r.output;
    EXPECT_EQ(r.clock.keys_left, 0u) << describe(r);
}

struct SettingCase {
    const char* name;
    const char* setting;
    const char* ticks_per_second;
    int test_time;
};
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.setting; }

class SettingsInDosbox : public KestrelInDosbox, public testing::WithParamInterface<SettingCase> {};

TEST_P(SettingsInDosbox, ShowInTheOutput) {
    const SettingCase& c = GetParam();
    DosboxJob job = kestrel_job({c.setting});
    job.keys = "x";  // the speed lines are all this needs
    const DosboxResult r = run_dosbox(job);
    expect_clean_end(r);
    ReportExpect e;
    e.ticks_per_second = c.ticks_per_second;
    e.test_time = c.test_time;
    e.stopped_early = true;
    EXPECT_EQ(check_report(r.output, e), "") << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Clamps, SettingsInDosbox,
    testing::Values(SettingCase{"scale3", "BMK_TICK_SCALE=3", "54.62", 1},
                    SettingCase{"scale20", "BMK_TICK_SCALE=20", "364.13", 1},
                    SettingCase{"scale65536", "BMK_TICK_SCALE=65536", "18.21", 1},
                    SettingCase{"time40000", "BMK_TEST_TIME=40000", "18.21", 1},
                    SettingCase{"time65546", "BMK_TEST_TIME=65546", "18.21", 10}),
    [](const testing::TestParamInfo<SettingCase>& p) { return p.param.name; });

TEST_F(KestrelInDosbox, DetailSettingGivesTheDetailedReport) {
    const DosboxResult r = run_dosbox(kestrel_job({"BMK_MEM_BANDWIDTH=0", "BMK_DETAIL=2"}));
    expect_clean_end(r);
    ReportExpect e = report_of("18.21", "throughput");
    e.detail = true;
    EXPECT_EQ(check_report(r.output, e), "") << r.output;
}

// 640 KB and the area's extra: more than conventional memory holds on any PC, whatever the
// program keeps for itself.
TEST_F(KestrelInDosbox, AllocationFailureAbortsEachTestAndTheRunGoesOn) {
    const DosboxResult r = run_dosbox(kestrel_job({"BMK_MEM_SIZE=655360"}));
    expect_clean_end(r);
    ReportExpect e = report_of("18.21", "bandwidth", "640");
    for (BenchExpect& b : e.benches) {
        b.aborted = true;
        b.failure_message = "Unable to allocate 655360 bytes of memory.";
    }
    EXPECT_EQ(check_report(r.output, e), "") << r.output;
}

TEST_F(KestrelInDosbox, TestAreaBeyond64KilobytesRuns) {
    const DosboxResult r = run_dosbox(kestrel_job({"BMK_MEM_SIZE=200", "BMK_MEM_BANDWIDTH=0"}));
    expect_clean_end(r);
    std::vector<BenchFigures> figures;
    ASSERT_EQ(check_report(r.output, report_of("18.21", "throughput", "200"), &figures), "")
        << r.output;
    for (const BenchFigures& f : figures) {
        EXPECT_NEAR(f.rate / kPredictedRate, 1.0, 0.01) << "rate " << f.rate << "\n" << r.output;
    }
}

// A test build whose measuring loops end after KESTREL_TEST_ITER_LIMIT iterations: 1000 of
// 1 KB take a quarter of a tick here, and each loop is timed by the ticks it ran, none.
TEST_F(KestrelInDosbox, AMeasuringLoopEndsAtItsIterationLimit) {
    DosboxJob job =
        short_kestrel_job(KESTLIM_COM, {"BMK_MEM_SIZE=1", "BMK_MEM_BANDWIDTH=0", "BMK_DETAIL=1"},
                          kCycles, kRunTimeout);
    job.command_line = "KESTLIM";
    const DosboxResult r = run_dosbox(job);
    expect_clean_end(r);
    ReportExpect e = report_of("18.21", "throughput", "1");
    e.detail = true;
    std::vector<BenchFigures> figures;
    ASSERT_EQ(check_report(r.output, e, &figures), "") << r.output;
    ASSERT_EQ(figures.size(), 2u);
    for (const BenchFigures& f : figures) {
        EXPECT_EQ(f.iterations, KESTREL_TEST_ITER_LIMIT) << r.output;
        EXPECT_EQ(f.ticks, 0) << r.output;
        EXPECT_LT(f.seconds, 0.055) << r.output;
        EXPECT_TRUE(f.meaningless) << r.output;
    }
}

// The stack sits right above .bss, so a run that outgrew it would overwrite the program's own
// data without a word. A test build fills it with a pattern before main and says how deep the run
// wrote; on the deepest paths (the detailed report, a sweep with its summary and steps, the help)
// that stays within half the stack, leaving the other half to the interrupt handlers of
// whatever else is loaded, which run on our stack.
TEST_F(KestrelInDosbox, StackUseStaysWithinHalfTheStack) {
    const std::vector<std::vector<std::string>> runs = {
        {"BMK_DETAIL=2", "BMK_MEM_BANDWIDTH=0"}, {"BMK_MEM_SWEEP=4", "BMK_MEM_BANDWIDTH=0"}, {}};
    std::vector<DosboxJob> jobs;
    for (const std::vector<std::string>& settings : runs) {
        jobs.push_back(short_kestrel_job(KESTSTK_COM, settings, kCycles, kRunTimeout));
        jobs.back().command_line = "KESTSTK";
    }
    jobs.back().command_line += " /?";
    const std::vector<DosboxResult> results = kestrel::dostest::run_dosbox_all(jobs);
    for (const DosboxResult& r : results) {
        expect_clean_end(r);
        const std::vector<std::string> lines = split_lines(r.output);
        ASSERT_FALSE(lines.empty()) << describe(r);
        unsigned long used = 0, size = 0;
        ASSERT_EQ(sscanf(lines.back().c_str(), "Stack used: %lu of %lu bytes.", &used, &size), 2)
            << lines.back();
        EXPECT_GT(used, 0u) << "nothing seen: the pattern was never written";
        EXPECT_LE(used, size / 2) << r.output;
    }
}

TEST_F(KestrelInDosbox, RaisedTickRateIsPutBack) {
    // At scale 1000 the timer runs at 65 counts; the checker must find 65536 again. (The rates
    // are no oracle here: the harness's tick figure is 0.8 % below the real rate at this scale,
    // and the handler's own cycles come out of the net time.)
    const DosboxResult r = run_dosbox(kestrel_job({"BMK_TICK_SCALE=1000", "BMK_MEM_BANDWIDTH=0"}));
    expect_clean_end(r);
    std::vector<BenchFigures> figures;
    ASSERT_EQ(check_report(r.output, report_of("18206.48", "throughput"), &figures), "")
        << r.output;
    for (const BenchFigures& f : figures) EXPECT_EQ(f.confidence, 100) << r.output;
}

}  // namespace
