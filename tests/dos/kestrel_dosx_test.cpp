// KESTREL.COM end to end in DOSBox-X, where the processor type, the coprocessor and the machine
// type can be chosen: the detailed report on a 386 and a 486 with and without an x87, each of its
// figures worked out again from the integers it prints; the refusal on an 8086 and a 286; the
// cycle count as an oracle for the rates; the note on the bandwidth loop; a key pressed while a
// test runs. After every run CHKCLOCK confirms the timer and vector 8 are as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "arith.h"
#include "dosbox_run.h"
#include "kestrel_expect.h"
#include "platform.h"
#include "report.h"
#include "report_check.h"
#include "report_read.h"
#include "run_program.h"
#include "settings.h"

namespace {

using kestrel::dostest::DosboxJob;
using kestrel::dostest::DosboxResult;
using kestrel::dostest::Emulator;
using kestrel::dostest::expect_clean_end;
using kestrel::dostest::report_of;
using kestrel::dostest::run_dosbox_all;

// A run takes about 3.5 s with turbo and 5.5 s without, a few more side by side on a busy host.
constexpr double kRunTimeout = 40;
// The refusal takes no time at all; a program that runs on regardless hangs or crashes.
constexpr double kRefusalTimeout = 20;
constexpr unsigned kCycles = 10000;
// The normal core charges one cycle per instruction: a kilobyte of the throughput loop nets its
// 256 accesses, so the rate is 1000·N/256 KB/s.
constexpr double kPredictedRate = 1000.0 * kCycles / 256;
// On VGA machine types DOSBox-X takes about 30 cycles of every emulated millisecond elsewhere:
// measured -0.31 % at N = 10000. machine=hercules leaves them to the program: -0.024 %, the
// same in every run (DOSBox 0.74 gives -0.018 % here).
constexpr double kVgaOracleTolerance = 0.005;
constexpr double kHerculesOracleTolerance = 0.0005;
// DOSBox-X's runs on VGA are not quite repeatable: over twelve runs (386 and 486, turbo on and
// off) the counts of one test's net time, about 3.1 million polls, spread by at most 18, which
// moves the rate by 6e-6, with no difference between the processor types beyond that. The bound
// is three times the spread seen.
constexpr double kCpuTypeTolerance = 2e-5;

const char* const kRefusal = "Kestrel needs an 80386 or later.";

DosboxJob kestrel_job(const std::vector<std::string>& environment) {
    DosboxJob job =
        kestrel::dostest::short_kestrel_job(KESTREL_COM, environment, kCycles, kRunTimeout);
    job.emulator = Emulator::dosbox_x;
    job.turbo = true;
    return job;
}

// One test's detailed report as printed, and the integers it was worked out from.
struct PrintedBench {
    std::string text;  // the lines after the title, each ended by CR LF as DOS writes them
    bench_measure measure{};
    int32_t ticks_to_run = 0;
};

// The report's printed integers: full_counts from the speed line; per test the kilobytes of
// its title, iter_count and ticks_to_run and the counts after subtraction from the first line,
// ticks_ohead and ohead_counts from the second. A count was printed as full_counts minus what
// TIME_CLOCK returned, so the same wrapped subtraction gives the returned value back.
bool read_detailed_report(const std::string& output, int32_t* full_counts,
                          std::vector<PrintedBench>* benches, std::string* why) {
    const ReportReading reading = read_report(output);
    if (!reading.fault.empty()) {
        *why = reading_fault(reading);
        return false;
    }
    *full_counts = static_cast<int32_t>(reading.full_counts);
    for (const ReadBench& r : reading.benches) {
        if (!r.detailed) {
            *why = "no detailed report for: " + r.title;
            return false;
        }
        PrintedBench b;
        for (std::size_t i = r.line + 1; i < r.end; ++i) b.text += reading.lines[i] + "\r\n";
        b.measure.multiplier = static_cast<double>(r.kilobytes);
        b.measure.iter_count = static_cast<int32_t>(r.iterations);
        b.ticks_to_run = static_cast<int32_t>(r.total_ticks);
        b.measure.ticks_bench = b.ticks_to_run;  // line 1 names the ticks the loop ran
        b.measure.bench_counts = wrap_sub(*full_counts, static_cast<int32_t>(r.total_counts));
        b.measure.ticks_ohead = static_cast<int32_t>(r.overhead_ticks);
        b.measure.ohead_counts = wrap_sub(*full_counts, static_cast<int32_t>(r.overhead_counts));
        benches->push_back(b);
    }
    return true;
}

// The report text the host's extended-precision model gives for the same integers, in the DOS
// program's form: CR LF line ends and the code page 437 micro sign.
std::string modelled_report(const PrintedBench& b, int32_t full_counts) {
    run_context ctx;
    ctx.full_counts = full_counts;
    ctx.ticks_per_sec = ticks_per_second(1);
    ctx.ticks_to_run = b.ticks_to_run;
    char text[1024];
    Boolean detail = TRUE;
    bench_figures figures;
    bench_report(text, sizeof text, &b.measure, &ctx, "kilobyte", &detail, &figures);
    std::string dos;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            dos += "\r\n";
        } else if (std::strncmp(p, PF_MICRO_SIGN, std::strlen(PF_MICRO_SIGN)) == 0) {
            dos += kestrel::dostest::kMicroCp437;
            p += std::strlen(PF_MICRO_SIGN) - 1;
        } else {
            dos += *p;
        }
    }
    return dos;
}

class KestrelInDosboxX : public testing::Test {
 protected:
    void SetUp() override {
        if (!kestrel::dostest::dosboxx_available())
            GTEST_SKIP() << "node, timeout or the emulators package (npm ci) missing";
    }
};

// The detailed report on a 386 and a 486, each with and without a coprocessor, plus the first of
// them without turbo: every run complete and clean, every printed figure what the extended
// model makes of the printed integers, and the same rates everywhere.
TEST_F(KestrelInDosboxX, DetailedReportIsExactAndTheSameOnEveryProcessorAndWithoutAnX87) {
    struct Config {
        const char* cputype;
        bool fpu;
        bool turbo;
    };
    const Config configs[] = {
        {"386", true, false},  // the reference: turbo must not change what the others show
        {"386", true, true},  {"386", false, true}, {"486", true, true}, {"486", false, true},
    };
    std::vector<DosboxJob> jobs;
    for (const Config& c : configs) {
        jobs.push_back(kestrel_job({"BMK_DETAIL=1", "BMK_MEM_BANDWIDTH=0"}));
        jobs.back().cputype = c.cputype;
        jobs.back().fpu = c.fpu;
        jobs.back().turbo = c.turbo;
    }
    const std::vector<DosboxResult> results = run_dosbox_all(jobs);

    std::vector<std::vector<BenchFigures>> figures(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        const DosboxResult& r = results[i];
        SCOPED_TRACE(std::string("cputype=") + configs[i].cputype + " fpu=" +
                     (configs[i].fpu ? "true" : "false") + (configs[i].turbo ? " turbo" : ""));
        expect_clean_end(r);
        ReportExpect e = report_of("18.21", "throughput");
        e.detail = true;
        EXPECT_EQ(check_report(r.output, e, &figures[i]), "") << r.output;

        int32_t full_counts = 0;
        std::vector<PrintedBench> benches;
        std::string why;
        EXPECT_TRUE(read_detailed_report(r.output, &full_counts, &benches, &why)) << why;
        EXPECT_EQ(benches.size(), 2u) << r.output;
        for (const PrintedBench& b : benches) {
            EXPECT_EQ(b.text, modelled_report(b, full_counts)) << "printed figures differ from "
                                                                  "the extended model's";
        }
    }

    const std::vector<BenchFigures>& reference = figures[0];
    ASSERT_EQ(reference.size(), 2u) << "the reference run gave no report";
    for (std::size_t i = 1; i < results.size(); ++i) {
        SCOPED_TRACE(std::string("cputype=") + configs[i].cputype +
                     " fpu=" + (configs[i].fpu ? "true" : "false"));
        if (figures[i].size() != reference.size()) {
            ADD_FAILURE() << "no complete report to compare";
            continue;
        }
        for (std::size_t t = 0; t < reference.size(); ++t) {
            EXPECT_EQ(figures[i][t].iterations, reference[t].iterations);
            EXPECT_NEAR(figures[i][t].rate / reference[t].rate, 1.0, kCpuTypeTolerance)
                << "rate " << figures[i][t].rate << " against " << reference[t].rate;
        }
    }
}

// A processor before the 386 is refused at once, with the timer and vector 8 untouched; the
// help too comes only after the processor check.
TEST_F(KestrelInDosboxX, RefusesAnEightySixAndA286) {
    struct Refused {
        const char* cputype;
        const char* args;
    } const refused[] = {{"8086", ""}, {"286", ""}, {"286", " /?"}};
    std::vector<DosboxJob> jobs;
    for (const Refused& c : refused) {
        jobs.push_back(kestrel_job({}));
        jobs.back().cputype = c.cputype;
        jobs.back().command_line += c.args;
        jobs.back().timeout_seconds = kRefusalTimeout;
    }
    const std::vector<DosboxResult> results = run_dosbox_all(jobs);
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(std::string("cputype=") + refused[i].cputype + refused[i].args);
        const DosboxResult& r = results[i];
        expect_clean_end(r, 1);
        EXPECT_EQ(r.clock.vec8_segment, kestrel::dostest::kFreshVec8Segment) << describe(r);
        EXPECT_EQ(r.clock.vec8_offset, kestrel::dostest::kFreshVec8Offset) << describe(r);
        // The refusal is an error: on standard error, so on the screen and not in the report.
        const std::vector<std::string> screen = split_lines(r.screen);
        EXPECT_NE(std::find(screen.begin(), screen.end(), kRefusal), screen.end()) << describe(r);
        EXPECT_EQ(r.output, "") << describe(r);
    }
}

// The bandwidth loop, the DOS default, cancels the loads here as in DOSBox 0.74: the report takes
// its low-confidence path, and one line on the screen, not in the report, says why.
TEST_F(KestrelInDosboxX, BandwidthLoopEarnsTheNoteOnTheScreenOnly) {
    const DosboxResult r = kestrel::dostest::run_dosbox(kestrel_job({}));
    expect_clean_end(r);
    std::vector<BenchFigures> figures;
    ASSERT_EQ(check_report(r.output, report_of("18.21", "bandwidth"), &figures), "") << r.output;
    for (const BenchFigures& f : figures) EXPECT_TRUE(f.meaningless) << r.output;
    EXPECT_EQ(kestrel::dostest::times_on_screen(r, kestrel::dostest::kLoadsNote), 1) << describe(r);
}

// The throughput loop's rates against the cycle count, on a VGA machine and on a Hercules one.
TEST_F(KestrelInDosboxX, RatesMatchTheCycleCount) {
    struct Machine {
        const char* name;
        double tolerance;
    };
    const Machine machines[] = {{"svga_s3", kVgaOracleTolerance},
                                {"hercules", kHerculesOracleTolerance}};
    std::vector<DosboxJob> jobs;
    for (const Machine& m : machines) {
        jobs.push_back(kestrel_job({"BMK_MEM_BANDWIDTH=0"}));
        jobs.back().machine = m.name;
    }
    const std::vector<DosboxResult> results = run_dosbox_all(jobs);
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(std::string("machine=") + machines[i].name);
        const DosboxResult& r = results[i];
        expect_clean_end(r);
        std::vector<BenchFigures> figures;
        ASSERT_EQ(check_report(r.output, report_of("18.21", "throughput"), &figures), "")
            << r.output;
        for (const BenchFigures& f : figures) {
            EXPECT_NEAR(f.rate / kPredictedRate, 1.0, machines[i].tolerance)
                << "rate " << f.rate << "\n"
                << r.output;
        }
        EXPECT_EQ(kestrel::dostest::times_on_screen(r, "Kestrel:"), 1) << describe(r);
        EXPECT_EQ(kestrel::dostest::times_on_screen(r, familiar_line_of(figures, "Kestrel: ")), 1)
            << describe(r);
    }
}

// A key typed while the read test runs ends the run at the next boundary: the read test's report
// is whole, the write test never starts, and the key is taken. The output stays on the console
// so that the title is seen the moment it is printed (a file would show nothing until closed).
TEST_F(KestrelInDosboxX, KeyPressedDuringTheReadTestEndsTheRunAfterIt) {
    DosboxJob job = kestrel_job({"BMK_MEM_BANDWIDTH=0"});
    job.output_to_console = true;
    job.key_when = "Test of RAM memory read";
    const DosboxResult r = kestrel::dostest::run_dosbox(job);
    expect_clean_end(r);
    ReportExpect e = report_of("18.21", "throughput");
    e.benches.resize(1);
    e.micro = "";  // the console text drops byte E6h
    EXPECT_EQ(check_report(r.output, e), "") << r.output;
    EXPECT_EQ(r.clock.keys_left, 0u) << describe(r);
}

// With standard input redirected DOS reports a key waiting forever: the run must go through
// all the same, and a key really typed must still end it.
TEST_F(KestrelInDosboxX, InputFromNulNeitherFakesNorHidesAKey) {
    std::vector<DosboxJob> jobs = {kestrel_job({"BMK_MEM_BANDWIDTH=0"}),
                                   kestrel_job({"BMK_MEM_BANDWIDTH=0"})};
    for (DosboxJob& job : jobs) job.input = "NUL";
    jobs[1].output_to_console = true;
    jobs[1].key_when = "Test of RAM memory read";
    const std::vector<DosboxResult> results = run_dosbox_all(jobs);
    expect_clean_end(results[0]);
    EXPECT_EQ(check_report(results[0].output, report_of("18.21", "throughput")), "")
        << describe(results[0]);
    expect_clean_end(results[1]);
    ReportExpect e = report_of("18.21", "throughput");
    e.benches.resize(1);
    e.micro = "";  // the console text drops byte E6h
    EXPECT_EQ(check_report(results[1].output, e), "") << describe(results[1]);
    EXPECT_EQ(results[1].clock.keys_left, 0u) << describe(results[1]);
}

}  // namespace
