// BMK_THREADS: the setting and its refusals, and the figures of several workers added up into
// one report, from measurements of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks.h"
#include "machine_settings.h"
#include "report.h"
#include "threads.h"

namespace {

TEST(ThreadsSetting, TakesACountTheMaskHoldsAndRefusesAnyOther) {
    struct Case {
        uint32_t raw;
        int cpus;
        uint16_t count;  // 0: refused with this line
        const char* refusal;
    } cases[] = {
        {0, 4, 1, ""},  // 0 means 1
        {1, 1, 1, ""},
        {4, 4, 4, ""},
        {5, 4, 0,
         "kestrel: BMK_THREADS=5 asks for more threads than the 4 CPUs this process may run "
         "on.\n"},
        {2, 1, 0,
         "kestrel: BMK_THREADS=2 asks for more threads than the 1 CPU this process may run on.\n"},
        {1, 0, 1, ""},  // a system that won't say still runs one
        {1024, 2048, 1024, ""},
        {1025, 2048, 0, "kestrel: BMK_THREADS=1025 asks for more than 1024 threads.\n"},
        {4294967295u, 2048, 0,
         "kestrel: BMK_THREADS=4294967295 asks for more than 1024 threads.\n"},
        {65537, 100000, 0, "kestrel: BMK_THREADS=65537 asks for more than 1024 threads.\n"},
    };
    for (const Case& c : cases) {
        char refusal[160];
        EXPECT_EQ(threads_setting(c.raw, nullptr, c.cpus, refusal, sizeof refusal), c.count)
            << c.raw << " on " << c.cpus;
        // One line as the case has it: the refusal comes in lines of at most 79 columns.
        std::string line = refusal;
        for (size_t at = 0, end; (end = line.find('\n', at)) != std::string::npos; at = end + 1) {
            EXPECT_LE(end - at, 79u) << refusal;
            if (end + 1 < line.size()) line[end] = ' ';
        }
        EXPECT_EQ(line, c.refusal) << c.raw << " on " << c.cpus;
    }
    // The refusal names the value as the person typed it.
    char refusal[200];
    EXPECT_EQ(threads_setting(4294967295u, "-1 (read as 4294967295)", 4, refusal, sizeof refusal),
              0);
    EXPECT_STREQ(refusal,
                 "kestrel: BMK_THREADS=-1 (read as 4294967295) asks for more than 1024 threads.\n");
}

// The title names the threads after the blocks, where there are more than one, and after the
// width where that is not 32 bits.
TEST(ThreadsSetting, TheTitleNamesMoreThanOne) {
    const access_width& widest = access_widths[access_width_count - 1];
    const std::string wide = std::to_string(widest.bits) + "-bit accesses";
    struct Case {
        uint16_t count;
        const access_width* width;
        std::string title;
    } cases[] = {
        {1, &access_widths[0], "Test of RAM memory read throughput (64 kilobyte blocks)"},
        {4, &access_widths[0],
         "Test of RAM memory read throughput (64 kilobyte blocks, 4 threads)"},
        {1024, &access_widths[0],
         "Test of RAM memory read throughput (64 kilobyte blocks, 1024 threads)"},
        {1, &widest, "Test of RAM memory read throughput (64 kilobyte blocks, " + wide + ")"},
        {1024, &widest,
         "Test of RAM memory read throughput (64 kilobyte blocks, " + wide + ", 1024 threads)"},
    };
    for (const Case& c : cases) {
        worker_count = c.count;
        access_width_chosen = c.width;
        char title[PF_TEST_TITLE_SIZE] = "Test of RAM memory read throughput (64 kilobyte blocks)";
        add_title_extras(title, sizeof title);
        EXPECT_EQ(title, c.title);
    }
    worker_count = 1;
    access_width_chosen = &access_widths[0];
}

// 182 ticks of a 10-second test at the standard rate; an overhead loop of 2.5 ticks: 180 ticks
// net, so that every worker's rate is its iterations times the kilobytes over 180 / 18.2 s.
const run_context kContext = {1000, 18.2, 182};
const double kNetSeconds = 180.0 / 18.2;

bench_measure measured(int32_t iterations, double kilobytes) {
    bench_measure m = {};
    m.iter_count = iterations;
    m.ticks_bench = 182;
    m.bench_counts = 500;
    m.ticks_ohead = 2;
    m.ohead_counts = 500;
    m.multiplier = kilobytes;
    m.machine_taken = FALSE;
    return m;
}

// The report of the workers' measurements, the detailed form asked for or not.
std::string report_of(const std::vector<bench_measure>& m, bool detail, bench_figures* f) {
    bench_measure sum;
    worker_spread spread;
    workers_figures(m.data(), (int)m.size(), &kContext, &sum, f, &spread);
    char text[1024];
    Boolean detail_rpt = detail ? TRUE : FALSE;
    workers_report(text, sizeof text, &sum, f, &spread, "kilobyte", &detail_rpt);
    return text;
}

TEST(WorkersFigures, RatesAndIterationsAddUpAndTheTimesAreWorkerZeros) {
    bench_measure slow = measured(1000000, 64), fast = measured(1100000, 64);
    fast.ticks_bench = 181;  // ended at its limit a tick early: its own time, not the report's
    fast.ohead_counts = 400;
    bench_measure sum;
    bench_figures f, f0, f1;
    worker_spread spread;
    const bench_measure both[] = {slow, fast};
    workers_figures(both, 2, &kContext, &sum, &f, &spread);
    bench_compute(&slow, &kContext, &f0);
    bench_compute(&fast, &kContext, &f1);

    EXPECT_EQ(sum.iter_count, 2100000);
    EXPECT_EQ(sum.ticks_bench, 182);
    EXPECT_EQ(f.time_total, f0.time_total);
    EXPECT_EQ(f.time_ran, f0.time_ran);
    EXPECT_EQ(f.ticks_ran, 180);
    EXPECT_EQ(f.confidence, 100);
    EXPECT_FALSE(f.conflict);
    EXPECT_DOUBLE_EQ(f.rate, f0.rate + f1.rate);
    EXPECT_DOUBLE_EQ(f.microsecs, 1000000.0 / f.rate);
    EXPECT_EQ(spread.slowest, f0.rate);
    EXPECT_EQ(spread.fastest, f1.rate);
}

// Seven workers of 512-bit reads in a 16 KB first-level cache, each at its share of the
// iteration limit: the sum passes 2^31 kilobytes a second, and every figure prints whole.
TEST(WorkersFigures, SevenWideWorkersPassTwoToThe31KilobytesASecond) {
    const int32_t share = 2147483647 / 7;
    const std::vector<bench_measure> seven(7, measured(share, 16));
    bench_figures f;
    const std::string text = report_of(seven, false, &f);
    const double each = share * 16.0 / kNetSeconds;
    EXPECT_GT(f.rate, 2147483648.0 * 1.5);
    EXPECT_NEAR(f.rate, 7 * each, 1e-6 * f.rate);
    char rate_line[128];
    snprintf(rate_line, sizeof rate_line, "Execution rate: %0.3f kilobytes/sec;", f.rate);
    EXPECT_NE(text.find("Test ran 2147483646 times in 9.89 seconds.\n"), std::string::npos) << text;
    EXPECT_NE(text.find(rate_line), std::string::npos) << text;
    EXPECT_EQ(text.find('-'), std::string::npos) << "nothing wrapped negative\n" << text;
}

TEST(WorkersFigures, AnyWorkersConflictOrLowConfidenceIsTheReports) {
    struct Case {
        const char* what;
        int worker;            // the one that differs
        int32_t bench_counts;  // as TIME_CLOCK returned them
        int32_t ticks_ohead;
        Boolean taken;
        bool conflict;
        int16_t confidence;
    } cases[] = {
        {"a count past the calibrated tick", 2, 1001, 2, FALSE, true, 100},
        {"the count at it", 2, 1000, 2, FALSE, false, 100},
        {"the machine taken from one", 1, 500, 2, TRUE, true, 100},
        {"the lowest confidence", 1, 500, 130, FALSE, false, 52},
        {"too low to sum", 2, 500, 180, FALSE, false, 2},
        {"worker 0 low", 0, 500, 180, FALSE, false, 2},
    };
    for (const Case& c : cases) {
        std::vector<bench_measure> m(3, measured(1000000, 64));
        m[c.worker].bench_counts = c.bench_counts;
        m[c.worker].ticks_ohead = c.ticks_ohead;
        if (c.ticks_ohead != 2) m[c.worker].ohead_counts = 600;  // 0.4 of its last tick passed
        m[c.worker].machine_taken = c.taken;
        bench_figures f;
        const std::string text = report_of(m, false, &f);
        EXPECT_EQ(f.conflict != FALSE, c.conflict) << c.what;
        EXPECT_EQ(f.confidence, c.confidence) << c.what;
        const bool meaningless = c.confidence < 5;
        EXPECT_EQ(f.meaningless != FALSE, meaningless) << c.what;
        if (meaningless) {
            EXPECT_EQ(f.rate, 0.0) << c.what << ": a sum with an unknown part";
            EXPECT_NE(text.find("The results of this benchmark are meaningless.\n"),
                      std::string::npos)
                << c.what;
        } else {
            EXPECT_GT(f.rate, 0.0) << c.what;
        }
        // Either block forces the detailed form, and with it the threads' line.
        const bool detailed = c.conflict || meaningless;
        EXPECT_EQ(text.find("\nThreads: slowest ") != std::string::npos, detailed) << c.what << "\n"
                                                                                   << text;
        EXPECT_EQ(text.find("Subsequent measurements conflict") != std::string::npos, c.conflict)
            << c.what;
    }
}

TEST(WorkersFigures, TheDetailedFormNamesTheSlowestAndTheFastestBeforeTheRate) {
    const std::vector<bench_measure> m = {measured(1000000, 64), measured(800000, 64),
                                          measured(1200000, 64)};
    bench_figures f;
    const std::string text = report_of(m, true, &f);
    char spread[160];
    snprintf(spread, sizeof spread,
             "Benchmark accounted for  9.890 seconds (180 ticks; 0 counts).\n"
             "Threads: slowest %0.3f, fastest %0.3f kilobytes/sec.\n"
             "Execution rate: ",
             800000 * 64 / kNetSeconds, 1200000 * 64 / kNetSeconds);
    EXPECT_NE(text.find(spread), std::string::npos) << text;
    EXPECT_NE(text.find("  3000000 iterations in 10.027 seconds (182 ticks; 500 counts).\n"),
              std::string::npos)
        << text;

    // The same measurements in the summary form: no such line.
    EXPECT_EQ(report_of(m, false, &f).find("Threads:"), std::string::npos);
}

}  // namespace
