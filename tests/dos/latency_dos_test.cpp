// The latency test under DOS: its chain as the DOS build lays it (LATCHAIN), one cycle through
// every element at every size and in the host's order, and KESTREL.COM's figure against the
// emulators' one cycle an instruction, at sizes below, at and beyond 64 KB.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "dosbox_run.h"
#include "kestrel_expect.h"
#include "latency_chain.h"
#include "report_check.h"
#include "run_program.h"

namespace {

using kestrel::dostest::DosboxJob;
using kestrel::dostest::DosboxResult;
using kestrel::dostest::Emulator;
using kestrel::dostest::expect_clean_end;
using kestrel::dostest::report_of;

struct ArrayLinks {
    std::vector<uint32_t> next;
    explicit ArrayLinks(uint32_t count) : next(count) {}
    uint32_t link(uint32_t i) const { return next[i]; }
    void set_link(uint32_t i, uint32_t value) { next[i] = value; }
};

// The hash LATCHAIN prints of the order in which a walk from element 0 meets the elements.
uint32_t host_order_hash(uint32_t count) {
    ArrayLinks links(count);
    chain_order(links, count);
    uint32_t hash = 0, at = 0;
    for (uint32_t step = 0; step < count; step++) {
        hash = hash * 31 + at;
        at = links.next[at];
    }
    return hash;
}

TEST(LatencyInDos, ChainIsOneCycleAtEverySizeInTheHostsOrder) {
    if (!kestrel::dostest::dosbox_available()) GTEST_SKIP() << "dosbox or timeout not on PATH";
    DosboxJob job;
    job.files = {std::string(KESTREL_DOS_FIXTURES_DIR) + "/LATCHAIN.COM"};
    job.command_line = "LATCHAIN";
    job.cycles = 50000;
    job.timeout_seconds = 90;
    const DosboxResult r = run_dosbox(job);
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.exit_status, 0);
    static const std::regex line(R"(^(\d+) KB: (\d+) elements, (.*), order (\d+)\r?$)");
    int sizes = 0;
    unsigned long largest = 0;
    for (const std::string& text : split_lines(r.output)) {
        if (text.empty() || text == "\r") continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << "[" << text << "]\n" << describe(r);
        const unsigned long kilobytes = std::stoul(m[1]), count = std::stoul(m[2]);
        EXPECT_EQ(count, kilobytes * 64) << text;
        EXPECT_EQ(m[3], "one cycle") << text;
        EXPECT_EQ(std::stoul(m[4]), host_order_hash((uint32_t)count)) << text;
        largest = kilobytes;
        sizes++;
    }
    EXPECT_EQ(sizes, 27) << r.output;
    EXPECT_GT(largest, 513u) << "the largest area DOS gives comes last";
}

constexpr unsigned kCycles = 20000;
// One instruction a cycle: a load is 1000000 / N nanoseconds, and so many microseconds a
// kiloload.
constexpr double kPredictedNanoseconds = 1e6 / kCycles;

ReportExpect with_latency(const std::string& kilobytes) {
    ReportExpect e = report_of("18.21", "throughput", kilobytes);
    BenchExpect latency;
    latency.title = "Test of RAM memory read latency (" + kilobytes + " kilobyte blocks)";
    e.benches.push_back(latency);
    return e;
}

DosboxJob latency_job(const std::string& kilobytes) {
    return kestrel::dostest::short_kestrel_job(
        KESTREL_COM, {"BMK_MEM_LATENCY=1", "BMK_MEM_BANDWIDTH=0", "BMK_MEM_SIZE=" + kilobytes},
        kCycles, 90);
}

void expect_latency(const DosboxResult& r, const std::string& kilobytes, double tolerance) {
    expect_clean_end(r);
    std::vector<BenchFigures> figures;
    ASSERT_EQ(check_report(r.output, with_latency(kilobytes), &figures), "") << r.output;
    ASSERT_EQ(figures.size(), 3u);
    EXPECT_NEAR(figures[2].microsecs / kPredictedNanoseconds, 1.0, tolerance) << r.output;
    EXPECT_NE(r.output.find(" kiloloads/sec; "), std::string::npos) << r.output;
}

// 1 KB is one pass a trip, 64 KB a chain across one segment's worth, 400 KB one across many.
TEST(LatencyInDos, FigureIsTheCycleCountsNanosecondsAtEverySize) {
    if (!kestrel::dostest::dosbox_available()) GTEST_SKIP() << "dosbox or timeout not on PATH";
    const std::vector<std::string> sizes = {"1", "64", "400"};
    std::vector<DosboxJob> jobs;
    for (const std::string& kilobytes : sizes) jobs.push_back(latency_job(kilobytes));
    const std::vector<DosboxResult> results = kestrel::dostest::run_dosbox_all(jobs);
    for (size_t i = 0; i < sizes.size(); i++) {
        SCOPED_TRACE(sizes[i] + " KB");
        // The bookkeeping is the same in both loops, instruction for instruction: what is left
        // is the clock's own share of a tick.
        expect_latency(results[i], sizes[i], 0.001);
    }
}

TEST(LatencyInDosboxX, FigureIsTheCycleCountsNanosecondsOnA486) {
    if (!kestrel::dostest::dosboxx_available())
        GTEST_SKIP() << "DOSBox-X's runner is not installed";
    DosboxJob job = latency_job("64");
    job.emulator = Emulator::dosbox_x;
    job.machine = "hercules";  // VGA machines take cycles of their own
    job.cputype = "486";
    job.turbo = true;
    job.timeout_seconds = 60;
    expect_latency(run_dosbox(job), "64", 0.005);
}

}  // namespace
