// Reads a whole report as the program prints it, line by line in the program's order, and
// refuses any other: fixed texts exactly, each figure in the printf form that printed it (its
// padding and decimals) and within its range, and the rules that tie the optional lines of a
// test's block to each other. Linux's reports (UTF-8, LF), KESTREL.COM's (code page 437, CR LF)
// and a DOS console's text, which drops the bytes E6h and DBh, read alike.
//
// The tests' checkers compare a reading with what they expect (report_check.h); bench/steps.cpp
// takes a sweep's rows from one. kestrel-plot holds the same reader in Python, and both are held
// to one table of facts about the stored reports (tests/fixtures/report_facts.txt).
#pragma once

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

// What a line of a report is; none for a line the reader did not reach.
enum class ReportLine {
    none,
    banner,
    title_line,
    blank,
    delayed,
    speed,
    test_time,
    failure,  // "Unable to allocate ..."
    abort,
    test_title,
    conflict,  // a line of the conflict block
    low_confidence,
    iterations,
    overhead,
    net,
    threads,
    ran,  // "Test ran ..."
    rate,
    stop,
    summary_heading,
    summary_marks,  // the line of the marks under the heading that counts the conflicted sizes
    columns,
    row,
    steps,
};

// One test's block: its title, then an abort line or every figure its report printed.
struct ReadBench {
    size_t line = 0;     // index of its title, or of its abort line
    size_t end = 0;      // index of the line after its last
    bool whole = false;  // read to its end; a fault may cut the last block short
    std::string title;
    std::string kind;  // "read" or "write"
    std::string word;  // the overhead loop: "throughput" or "bandwidth"
    long kilobytes = 0;
    std::string extras;  // the title's part after the size: ", 512-bit accesses, 4 threads"
    long access_bits = 32;
    long threads = 1;
    int attempt = 1;      // 1 for the first block of its title, 2 for the same test again, ...
    std::string failure;  // the allocation failure line before an abort line, if any
    long failed_bytes = -1;
    bool aborted = false;
    bool conflict = false;
    bool meaningless = false;
    bool detailed = false;  // the detailed lines, not the summary line
    long iterations = 0;
    double total_seconds = 0;  // the detailed lines: the measuring loop, the overhead loop, the net
    long total_ticks = 0;
    long total_counts = 0;
    double overhead_seconds = 0;
    long overhead_ticks = 0;
    long overhead_counts = 0;
    double net_seconds = 0;  // the summary line's too, to two decimals
    long net_ticks = 0;
    long net_counts = 0;
    bool threads_line = false;
    double slowest = -1;
    double fastest = -1;
    double rate = 0;
    double microsecs = 0;
    long confidence = 0;
    std::string micro;  // the micro sign as printed: UTF-8, byte E6h, or none on a console
};

// A row of a sweep's summary, with its columns as printed, padding included.
struct ReadRow {
    size_t line = 0;
    long kilobytes = 0;
    std::string marks;        // "", "*", "!" or "*!"
    std::string read, write;  // the rates as printed, or "-"
    std::string size_column;  // the size with its padding
    std::string read_column;  // each rate with the spaces before it
    std::string write_column;
    std::string latency;  // ns a load as printed, or "-"; empty without the latency column
    std::string bar;      // the read rate's bar, one mark repeated; empty for none
    size_t bar_marks = 0;
};

// A steps line: its words and the steps they name, as (kilobytes, per cent): the size a step
// comes after, or where it names an interval, its lower end; upto holds for each step the
// interval's upper end, 0 for a step right after its size.
struct ReadSteps {
    size_t line = 0;
    std::string words;  // between "Read steps: " and the full stop
    std::vector<std::pair<long, long>> steps;
    std::vector<long> upto;
};

struct ReportReading {
    std::vector<std::string> lines;
    std::vector<ReportLine> kinds;  // one per line
    std::string version;            // "0.9" of the banner "Kestrel V0.9"
    bool titled = false;
    std::string title_line;
    long full_counts = -1;
    std::string ticks_per_second;  // as printed, "18.21"
    long test_time = 0;
    std::vector<ReadBench> benches;
    long stopped_at = -1;  // the sweep's stop line: the largest area it could allocate
    bool summary = false;
    std::string summary_heading;
    bool latency = false;  // the summary has the latency column and its steps line
    std::vector<ReadRow> rows;
    ReadSteps read_steps, write_steps, latency_steps;
    size_t fault_at = 0;  // the line where the reader stopped, if it found a fault
    std::string fault;    // why; empty when the whole report was read
};

ReportReading read_report(const std::string& text);

// The fault as the checkers print one, "line N "text": why"; empty for a whole report.
std::string reading_fault(const ReportReading& reading);
