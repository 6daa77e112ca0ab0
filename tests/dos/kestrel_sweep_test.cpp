// KESTREL.COM's size sweep end to end: a short sweep in DOSBox, flat as the emulator has no
// cache, and so without a step; one that stops at the largest area DOS gives; keys waiting before
// it; a key typed during it in DOSBox-X.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "dosbox_run.h"
#include "kestrel_expect.h"
#include "report_check.h"
#include "report_read.h"
#include "run_program.h"
#include "sweep_check.h"

namespace {

using kestrel::dostest::DosboxJob;
using kestrel::dostest::DosboxResult;
using kestrel::dostest::Emulator;
using kestrel::dostest::expect_clean_end;

// With N cycles per millisecond the throughput loop's kilobyte costs its 256 accesses.
constexpr unsigned kCycles = 20000;
constexpr double kPredictedRate = 1000.0 * kCycles / 256;
const std::vector<long> kSizesTo16 = {1, 2, 3, 4, 6, 8, 12, 16};

DosboxJob sweep_job(const std::string& largest, Emulator emulator = Emulator::dosbox) {
    DosboxJob job = kestrel::dostest::short_kestrel_job(
        KESTREL_COM, {"BMK_MEM_BANDWIDTH=0", "BMK_MEM_SWEEP=" + largest}, kCycles, 120);
    job.emulator = emulator;
    return job;
}

SweepExpect sweep_of(const std::vector<long>& sizes) {
    SweepExpect e;
    e.report.ticks_per_second = "18.21";
    e.report.micro = kestrel::dostest::kMicroCp437;
    e.word = "throughput";
    e.sizes = sizes;
    e.bar_char = "\xDB";  // the full block of code page 437
    return e;
}

TEST(KestrelSweepInDosbox, ShortSweepGivesEverySizeAndAFlatSummary) {
    if (!kestrel::dostest::dosbox_available()) GTEST_SKIP() << "dosbox or timeout not on PATH";
    const DosboxResult r = run_dosbox(sweep_job("16"));
    expect_clean_end(r);
    SweepExpect e = sweep_of(kSizesTo16);
    e.read_steps = "none found";  // nor does the flat curve of an emulator give a step
    e.write_steps = "none found";
    EXPECT_EQ(check_sweep(r.output, e), "") << r.output;
    // No cache model: every size reads and writes at the rate of the cycle count.
    const ReportReading reading = read_report(r.output);
    for (const ReadRow& row : reading.rows) {
        EXPECT_NEAR(strtod(row.read.c_str(), nullptr) / kPredictedRate, 1.0, 0.01)
            << reading.lines[row.line];
        EXPECT_NEAR(strtod(row.write.c_str(), nullptr) / kPredictedRate, 1.0, 0.01)
            << reading.lines[row.line];
    }
    EXPECT_EQ(reading.rows.size(), 8u) << r.output;
}

// With the latency test on, every size runs it too, and in DOSBox, which charges a cycle an
// instruction, each load of the chain is one instruction: 1000 / 20 = 50 ns at every size.
TEST(KestrelSweepInDosbox, SweepWithTheLatencyTestGivesItsColumnAtEverySize) {
    if (!kestrel::dostest::dosbox_available()) GTEST_SKIP() << "dosbox or timeout not on PATH";
    DosboxJob job = kestrel::dostest::short_kestrel_job(
        KESTREL_COM, {"BMK_MEM_BANDWIDTH=0", "BMK_MEM_SWEEP=4", "BMK_MEM_LATENCY=1"}, kCycles,
        120);
    const DosboxResult r = run_dosbox(job);
    expect_clean_end(r);
    EXPECT_NE(r.output.find("     KB            read           write   latency\r\n"),
              std::string::npos)
        << r.output;
    const size_t summary = r.output.find("\r\nSweep summary");
    ASSERT_NE(summary, std::string::npos) << r.output;
    for (const char* size : {"      1", "      2", "      3", "      4"}) {
        const size_t row = r.output.find(std::string("\r\n") + size, summary);
        ASSERT_NE(row, std::string::npos) << size << "\n" << r.output;
        EXPECT_EQ(r.output.substr(row + 2 + 9 + 32, 10), "      50.0") << r.output.substr(row);
    }
    EXPECT_NE(r.output.find("\r\nLatency steps: none found.\r\n"), std::string::npos) << r.output;
}

// The memory block that DOSBox 0.74 gives a .COM run from this job's batch, in paragraphs, its
// environment's copy already taken out: measured by a .COM of the same name's length that printed
// the segment at PSP offset 2 less its own, under the same SET lines.
constexpr unsigned long kDosboxProgramBlock = 40552;
constexpr unsigned long kAreaSlack = 2048;  // memtests/mem_area.h: each area asks this much more

TEST(KestrelSweepInDosbox, SweepStopsAtTheLargestAreaDosCanAllocateAndSaysSo) {
    if (!kestrel::dostest::dosbox_available()) GTEST_SKIP() << "dosbox or timeout not on PATH";
    const unsigned long kept = kestrel::dostest::resident_paragraphs(KESTREL_MAP);
    ASSERT_GT(kept, 0u) << "no __resident_paragraphs in " KESTREL_MAP;
    const DosboxResult r = run_dosbox(sweep_job("4194303"));
    expect_clean_end(r);
    // The program keeps only its resident size and gives the rest of its block back; the test
    // area gets all of that but the header DOS puts before it, less its slack. Near 600 KB, so
    // 512 KB is the last size of the series and 768 KB is never tried.
    SweepExpect e =
        sweep_of({1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512});
    e.stopped_at = (long)(((kDosboxProgramBlock - kept - 1) * 16 - kAreaSlack) / 1024);
    EXPECT_EQ(check_sweep(r.output, e), "") << r.output;
    EXPECT_EQ(r.output.find("Unable to allocate"), std::string::npos) << r.output;
}

TEST(KestrelSweepInDosbox, KeysWaitingEndTheSweepBeforeItsFirstSizeAndAreAllTaken) {
    if (!kestrel::dostest::dosbox_available()) GTEST_SKIP() << "dosbox or timeout not on PATH";
    DosboxJob job = sweep_job("16");
    job.keys = "xy";
    const DosboxResult r = run_dosbox(job);
    expect_clean_end(r);
    // Nothing measured: no report and no summary either.
    ReportExpect e;
    e.ticks_per_second = "18.21";
    e.stopped_early = true;
    EXPECT_EQ(check_report(r.output, e), "") << r.output;
    EXPECT_EQ(r.clock.keys_left, 0u) << describe(r);
}

TEST(KestrelSweepInDosboxX, KeyTypedDuringASizeEndsTheSweepAfterItsTestWithTheSummary) {
    if (!kestrel::dostest::dosboxx_available())
        GTEST_SKIP() << "node, timeout or the emulators package (npm ci) missing";
    DosboxJob job = sweep_job("16", Emulator::dosbox_x);
    job.turbo = true;
    job.output_to_console = true;
    job.key_when = "Test of RAM memory read throughput (2 kilobyte blocks)";
    const DosboxResult r = run_dosbox(job);
    expect_clean_end(r);
    SweepExpect e = sweep_of({1, 2});
    e.report.micro = "";  // the console text drops bytes E6h and DBh
    e.bar_char = "";
    e.key_ended = true;
    size_t rows = 0;
    EXPECT_EQ(check_sweep(r.output, e, &rows), "") << r.output;
    EXPECT_EQ(rows, 2u) << r.output;  // the 2 KB line has its read rate and "-"
    EXPECT_EQ(r.clock.keys_left, 0u) << describe(r);
}

}  // namespace
