// The Linux program with the latency test: its report after the two classic tests, its figure
// in nanoseconds a load, and what it says on standard error.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "report_check.h"
#include "run_program.h"

namespace {

BenchExpect bench(const std::string& title) {
    BenchExpect b;
    b.title = title;
    return b;
}

RunJob latency_run(std::vector<std::pair<std::string, std::string>> env) {
    RunJob job;
    job.launcher = split_words(KESTREL_EMULATOR);
    job.program = KESTREL_PROGRAM;
    job.env = {{"BMK_TEST_TIME", "1"},
               {"BMK_DELAY_TIME", "1"},
               {"BMK_TICK_SCALE", "20"},
               {"BMK_MEM_LATENCY", "1"}};
    for (auto& kv : env) job.env.push_back(kv);
    job.timeout_seconds = 90;
    return job;
}

ReportExpect three_tests(const std::string& kilobytes, const std::string& extras = "") {
    ReportExpect e;
    e.ticks_per_second = "364.13";
    add_memory_tests(&e, "throughput", kilobytes, extras);
    e.benches.push_back(
        bench("Test of RAM memory read latency (" + kilobytes + " kilobyte blocks)"));
    return e;
}

const char* const kPagesLine = "kestrel: the latency area lies in ";

// At a few sizes, from the first level's cache to beyond the last: the third report block is the
// latency test's, in kiloloads, and its microseconds per kiloload are a time a load can take.
TEST(LatencyProgram, RunsAfterTheClassicTestsAndReportsNanosecondsPerLoad) {
    struct Case {
        const char* size;
        const char* kilobytes;
    } cases[] = {{"16", "16"}, {"524288", "512"}, {"67108864", "65536"}};
    for (const Case& c : cases) {
        const RunResult r = run_program(latency_run({{"BMK_MEM_SIZE", c.size}}));
        ASSERT_TRUE(r.finished) << c.size;
        EXPECT_EQ(r.status, 0);
        std::vector<BenchFigures> figures;
        ASSERT_EQ(check_report(r.out, three_tests(c.kilobytes), &figures), "") << r.out;
        ASSERT_EQ(figures.size(), 3u);
        EXPECT_NE(r.out.find(" kiloloads/sec; "), std::string::npos) << r.out;
        const BenchFigures& latency = figures[2];
        EXPECT_GT(latency.iterations, 0);
        if (!latency.meaningless) {
            // Between a tenth of a nanosecond and ten microseconds a load, under any load.
            EXPECT_GT(latency.microsecs, 0.1) << r.out;
            EXPECT_LT(latency.microsecs, 10000.0) << r.out;
        }
        EXPECT_EQ(r.err.find(kPagesLine), std::string::npos) << "only in the detailed report";
    }
}

TEST(LatencyProgram, AreaOfNoWholeLineReportsNoRateAndAWrappedRequestIsRefused) {
    RunResult r = run_program(latency_run({{"BMK_MEM_SIZE", "600"}}));
    ASSERT_TRUE(r.finished);
    std::vector<BenchFigures> figures;
    ASSERT_EQ(check_report(r.out, three_tests("0"), &figures), "") << r.out;
    EXPECT_EQ(figures[2].rate, 0.0);
    EXPECT_EQ(figures[2].microsecs, 0.0);

    r = run_program(latency_run({{"BMK_MEM_SIZE", "4294967295"}}));
    ASSERT_TRUE(r.finished);
    ReportExpect e;
    e.ticks_per_second = "364.13";
    const std::string message = "Unable to allocate 4294966272 bytes of memory.";
    for (const char* test : {"read throughput", "write throughput", "read latency"}) {
        BenchExpect b =
            bench(std::string("Test of RAM memory ") + test + " (4194303 kilobyte blocks)");
        b.aborted = true;
        b.failure_message = message;
        e.benches.push_back(b);
    }
    EXPECT_EQ(check_report(r.out, e), "") << r.out;
    EXPECT_EQ(r.status, 0);
}

// The detailed report names the pages the area got; several threads measure the classic tests
// while the latency test runs alone, as one line says.
TEST(LatencyProgram, DetailNamesThePagesAndThreadsLeaveTheLatencyTestAlone) {
    RunResult r = run_program(latency_run({{"BMK_MEM_SIZE", "4194304"}, {"BMK_DETAIL", "1"}}));
    ASSERT_TRUE(r.finished);
    ReportExpect e = three_tests("4096");
    e.detail = true;
    EXPECT_EQ(check_report(r.out, e), "") << r.out;
    static const std::regex pages(
        "kestrel: the latency area lies in [0-9]+ KB pages(: the system offers no huge pages|, "
        "none of it in huge pages| for [0-9]+ of its 4096 KB, in [0-9]+ KB pages for the "
        "rest)?\\.");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.err, m, pages)) << r.err;

    if (allowed_cpus().size() < 2) GTEST_SKIP() << "one CPU in the affinity mask";
    r = run_program(latency_run({{"BMK_THREADS", "2"}, {"BMK_DETAIL", "1"}}));
    ASSERT_TRUE(r.finished);
    ReportExpect threads;
    threads.ticks_per_second = "364.13";
    threads.detail = true;
    threads.threads = 2;
    add_memory_tests(&threads, "throughput", "64", ", 2 threads");
    threads.benches.push_back(bench("Test of RAM memory read latency (64 kilobyte blocks)"));
    threads.benches.back().alone = true;  // its detailed form has no threads' line
    EXPECT_EQ(check_report(r.out, threads), "") << r.out;
    const std::string line =
        "kestrel: BMK_ACCESS_BITS and BMK_THREADS don't apply to the latency test.\n";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(line), r.err.rfind(line)) << "once";
}

}  // namespace
