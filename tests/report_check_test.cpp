// The checkers that every end-to-end test reads the program's output with, on texts of our own.
// A loaded machine gives any benchmark the conflict block and the detailed lines it forces, or
// the low-confidence lines: a test that checks something else must accept both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_check.h"
#include "sweep_check.h"

namespace {

// The texts below are pieces that the tests join into whole reports: this header once, then a
// block for each test, whose body is the summary line or the detailed lines with a rate line after
// it. The 18.21 here is the figure that both() and two_sizes() expect, so change them together.
const char* const header =
    "Kestrel V0.9\n"
    "\n"
    "Delayed write disk caches should be disabled.  Press any key to exit early.\n"
    "The basic system speed is 1000000 counts per tick (18.21 ticks/second).\n"
    "Each benchmark should now run for at least 1 seconds.\n";

// The block begins and ends with an empty line of its own. The case of a cut block takes off just
// the first character, so that has to stay the newline.
const char* const conflict =
    "\n"
    "Subsequent measurements conflict with the basic system speed.\n"
    "Your system is probably running something in the background.\n"
    "Please try again when things have quieted down.\n"
    "So don't take the following results too seriously.\n"
    "\n";

const char* const meaningless =
    "Overhead accounted for too much time.\n"
    "The results of this benchmark are meaningless.\n";

// The three lines agree with one another: 0.050 and 0.950 seconds make 1.000, and 1 and 17 ticks
// make 18. The summary line below gives the same 1000 iterations with the 0.95 seconds left after
// the overhead.
const char* const detailed =
    "     1000 iterations in  1.000 seconds ( 18 ticks; -5 counts).\n"
    "Overhead accounted for   0.050 seconds (  1 ticks; 5 counts).\n"
    "Benchmark accounted for  0.950 seconds ( 17 ticks; 5 counts).\n";

const char* const summary = "Test ran 1000 times in 0.95 seconds.\n";

// The microseconds are not worked out from the rate: "0.000" gets 0.000 and every other rate gets
// 1.000, so 1000.000 and 2000.000 both come with 1.000. The micro sign is spelled as its two UTF-8
// bytes, which keeps the text independent of the source file's encoding.
std::string rate_line(const std::string& rate, int confidence) {
    const std::string micro = rate == "0.000" ? "0.000" : "1.000";
    return "Execution rate: " + rate + " kilobytes/sec; " + micro + " \xC2\xB5sec/kilobyte (" +
           std::to_string(confidence) + "% confidence)\n";
}

// The newline in front is the empty line between blocks, so blocks can be joined end to end or
// replaced whole without touching their neighbours.
std::string bench_text(const std::string& test, const std::string& kb, const std::string& body) {
    return "\nTest of RAM memory " + test + " throughput (" + kb + " kilobyte blocks)\n" + body;
}

// The size given here has to be the "64" that the tests pass to bench_text. With detail false the
// detailed lines are still accepted where a conflict or a low confidence forces them.
ReportExpect both(bool detail = false) {
    ReportExpect e;
    e.ticks_per_second = "18.21";
    e.detail = detail;
    add_memory_tests(&e, "throughput", "64");
    return e;
}

TEST(ReportCheck, TakesEveryBlockThatALoadedMachineCanAdd) {
    const std::string quiet = summary + rate_line("1000.000", 100);
    struct Case {
        const char* what;
        std::string body;
        bool conflict, meaningless;
    } cases[] = {
        {"quiet", quiet, false, false},
        {"conflict", conflict + std::string(detailed) + rate_line("1000.000", 17), true, false},
        {"meaningless", meaningless + std::string(detailed) + rate_line("0.000", 0), false, true},
        {"both", conflict + std::string(meaningless) + detailed + rate_line("0.000", 3), true,
         true},
    };
    for (const Case& c : cases) {
        // The case's block in the read test, then again in the write test after a quiet read.
        for (int at = 0; at < 2; at++) {
            // The case's body goes into block number at and the other block stays quiet. So
            // figures[at] is the block under test, and figures[1 - at] is the neighbour that must
            // not take over its flags.
            const std::string out = header + bench_text("read", "64", at == 0 ? c.body : quiet) +
                                    bench_text("write", "64", at == 1 ? c.body : quiet);
            std::vector<BenchFigures> figures;
            // An empty answer means that the report passed.
            EXPECT_EQ(check_report(out, both(), &figures), "") << c.what << "\n" << out;
            // Ends the test before the indexing below if the number of blocks is not two.
            ASSERT_EQ(figures.size(), 2u) << c.what;
            EXPECT_EQ(figures[at].conflict, c.conflict) << c.what;
            EXPECT_EQ(figures[at].meaningless, c.meaningless) << c.what;
            EXPECT_EQ(figures[at].detailed, c.conflict || c.meaningless) << c.what;
            EXPECT_FALSE(figures[1 - at].detailed) << c.what;
        }
    }
}

TEST(ReportCheck, RefusesBlocksOutOfTheirOrderOrCut) {
    const std::string quiet = summary + rate_line("1000.000", 100);
    struct Case {
        const char* what;
        std::string body;
        bool detail;
    } cases[] = {
        {"the summary line after a conflict", conflict + quiet, false},
        {"the conflict block cut", std::string(conflict).substr(1) + detailed + quiet, false},
        {"the low-confidence lines after the detailed ones",
         detailed + std::string(meaningless) + rate_line("0.000", 0), true},
        {"a low confidence without its lines", detailed + rate_line("0.000", 2), true},
        {"the summary line with the detail on", quiet, true},
    };
    for (const Case& c : cases) {
        const std::string out =
            header + bench_text("read", "64", c.body) + bench_text("write", "64", quiet);
        // A refusal is any text that is not empty; its wording is not checked here.
        EXPECT_NE(check_report(out, both(c.detail)), "") << c.what << "\n" << out;
    }
}

// With several threads the detailed form has one line more, the slowest and the fastest thread's
// rate, and the summary form none.
TEST(ReportCheck, TheThreadsLineStandsInTheDetailedFormOfAThreadsRunAlone) {
    // The 3000.000 is the sum of the two rates in the threads' line. The case after a conflict
    // prints 1.000 with that same line and has to pass too, so the total is not held to the
    // threads' rates.
    const std::string quiet = summary + rate_line("3000.000", 100);
    const std::string spread = "Threads: slowest 1000.000, fastest 2000.000 kilobytes/sec.\n";
    struct Case {
        const char* what;
        int threads;
        std::string body;
        bool passes;
    } cases[] = {
        {"detailed, with the line", 2, detailed + spread + rate_line("3000.000", 17), true},
        {"after a conflict", 2, conflict + std::string(detailed) + spread + rate_line("1.000", 17),
         true},
        {"the summary form", 2, quiet, true},
        {"detailed, without the line", 2, detailed + rate_line("3000.000", 17), false},
        {"the slowest faster than the fastest", 2,
         detailed + std::string("Threads: slowest 2000.000, fastest 1000.000 kilobytes/sec.\n") +
             rate_line("3000.000", 17),
         false},
        {"the line in a run of one thread", 1, detailed + spread + rate_line("3000.000", 17),
         false},
    };
    for (const Case& c : cases) {
        // With position 0, rfind looks at the start of the body alone. A body that opens with the
        // detailed lines is a run with the detail on; one that opens with the conflict block
        // leaves it off, since the conflict brings those lines by itself.
        ReportExpect e = both(c.body.rfind(detailed, 0) == 0);
        e.threads = c.threads;
        // Both blocks get the same body, because the one expectation, with its detail and its
        // threads, holds for both.
        const std::string out =
            header + bench_text("read", "64", c.body) + bench_text("write", "64", c.body);
        std::vector<BenchFigures> figures;
        const std::string error = check_report(out, e, &figures);
        EXPECT_EQ(error.empty(), c.passes) << c.what << ": " << error << "\n" << out;
        // The summary form has no threads' line, so there are no slowest and fastest rates to
        // compare for it.
        if (c.passes && c.body != quiet) {
            ASSERT_EQ(figures.size(), 2u);
            EXPECT_EQ(figures[0].slowest, 1000.0) << c.what;
            EXPECT_EQ(figures[0].fastest, 2000.0) << c.what;
        }
    }
}

// A sweep of two sizes, its reports as the test gives them and the summary after them, whose
// two sizes are too few for a step.
std::string sweep_text(const std::string& first_read, const std::string& summary_rows,
                       int conflicted = 0) {
    // The three blocks that don't vary all give 2000.000, so the size 2 read sets the full length
    // of a bar unless a test replaces it. The conflicted count goes into the heading as given and
    // is not taken from the blocks, which lets a case state a wrong one.
    const std::string quiet = summary + rate_line("2000.000", 100);
    return header + bench_text("read", "1", first_read) + bench_text("write", "1", quiet) +
           bench_text("read", "2", quiet) + bench_text("write", "2", quiet) +
           "\nSweep summary in KB/sec: 2 sizes, " + std::to_string(conflicted) +
           " of them conflicted in all 3 runs.\n"
           "* marks a confidence below 100%, ! a conflict warning in every run.\n"
           "     KB            read           write\n" +
           summary_rows;
}
const char too_few[] =
    "Read steps: too few sizes to tell.\n"
    "Write steps: too few sizes to tell.\n";

// The word and the sizes stand in place of the list of tests that both() builds. They have to
// match the blocks that sweep_text writes.
SweepExpect two_sizes() {
    SweepExpect e;
    e.report.ticks_per_second = "18.21";
    e.word = "throughput";
    e.sizes = {1, 2};
    return e;
}

TEST(SweepCheck, TakesAConflictInAnySizeAndMeaninglessReadsWithoutBars) {
    // The largest read rate gets 36 marks and a smaller one its share: 1000.000 of 2000.000 gives
    // 18. The write rate plays no part, being 2000.000 in both rows.
    const std::string bar36 = "  " + std::string(36, '#');
    // The 17% gives the row its * and the conflict its !. The test conflicts in its one run here,
    // and the heading still counts the size.
    const std::string conflicted = conflict + std::string(detailed) + rate_line("1000.000", 17);
    EXPECT_EQ(check_sweep(
                  sweep_text(conflicted,
                             "      1*!        1000.000        2000.000  " + std::string(18, '#') +
                                 "\n"
                                 "      2          2000.000        2000.000" +
                                 bar36 + "\n" + too_few,
                             1),
                  two_sizes()),
              "");

    // Every read meaningless, as a starved machine can leave them: no bar to scale to.
    const std::string lost = meaningless + std::string(detailed) + rate_line("0.000", 0);
    // Built without rows, so that the same blocks can be followed first by rows that pass and then
    // by rows that are refused.
    std::string all_lost = sweep_text(lost, "");
    const std::string quiet_read = bench_text("read", "2", summary + rate_line("2000.000", 100));
    // The block must be found, as replace throws at npos. Its heading names the size, so the size
    // 2 read is hit and not the size 1 one.
    all_lost.replace(all_lost.find(quiet_read), quiet_read.size(), bench_text("read", "2", lost));
    const std::string rows =
        "      1*            0.000        2000.000\n"
        "      2*            0.000        2000.000\n";
    EXPECT_EQ(check_sweep(all_lost + rows + too_few, two_sizes()), "") << all_lost + rows;
    // A bar there would stand for no rate.
    EXPECT_NE(check_sweep(all_lost + "      1*            0.000        2000.000  #\n" +
                              "      2*            0.000        2000.000\n" + too_few,
                          two_sizes()),
              "");
}

// A conflicted test runs again: the summary holds the first clean run, or where every run
// conflicted, the first; a clean run is never run again, and a test runs three times at most.
TEST(SweepCheck, HoldsTheSummaryToTheRunThatCounts) {
    const std::string bar36 = "  " + std::string(36, '#');
    const std::string conflicted = conflict + std::string(detailed) + rate_line("1000.000", 17);
    const std::string clean = summary + rate_line("2000.000", 100);
    // A clean run gives 2000.000 and a conflicted one 1000.000, so the first row shows which run
    // the summary took. The strings first and twice hold the same conflicted text.
    const std::string again = bench_text("read", "1", clean);
    const std::string twice = bench_text("read", "1", conflicted);
    const std::string clean_rows = "      1          2000.000        2000.000" + bar36 + "\n" +
                                   "      2          2000.000        2000.000" + bar36 + "\n" +
                                   too_few;
    const std::string kept_first =
        "      1*!        1000.000        2000.000  " + std::string(18, '#') + "\n" +
        "      2          2000.000        2000.000" + bar36 + "\n" + too_few;
    const std::string first = bench_text("read", "1", conflicted);
    struct Case {
        const char* what;
        std::string runs;  // in place of the first read test's block
        std::string rows;
        // The number in the heading counts sizes left without a clean run, not conflicted runs:
        // two conflicted runs and then a clean one make 0.
        int conflicted;
        bool passes;
    } cases[] = {
        {"clean at the second run", first + again, clean_rows, 0, true},
        {"clean at the third run", first + twice + again, clean_rows, 0, true},
        {"conflicted in all three", first + twice + twice, kept_first, 1, true},
        {"the summary takes the last conflicted run", first + twice + twice, clean_rows, 0, false},
        {"a clean run run again", again + again, clean_rows, 0, false},
        {"four runs", first + twice + twice + again, clean_rows, 0, false},
        {"a heading that counts no conflicted size", first + twice + twice, kept_first, 0, false},
    };
    for (const Case& c : cases) {
        // The sweep starts with one conflicted run, which is then found and replaced by the case's
        // whole chain of runs. The chain stands before the write test of the same size, so a
        // repeat comes directly after the run it repeats.
        std::string out = sweep_text(conflicted, c.rows, c.conflicted);
        out.replace(out.find(first), first.size(), c.runs);
        EXPECT_EQ(check_sweep(out, two_sizes()).empty(), c.passes)
            << c.what << ": " << check_sweep(out, two_sizes()) << "\n"
            << out;
    }
}

}  // namespace
