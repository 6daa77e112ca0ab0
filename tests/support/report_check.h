// Reads a whole report as the program prints it and checks every line, in order, against the
// report's grammar: fixed texts exactly, numbers in their printed forms, and the rules that tie
// the optional blocks to each other.
#pragma once

#include <string>
#include <vector>

struct BenchExpect {
    std::string title;
    bool aborted = false;         // "Aborting: <title>" instead of a report
    std::string failure_message;  // printed before the abort line, if not empty
    bool alone = false;           // measured by one thread whatever the report's threads are
};

struct ReportExpect {
    std::string title_line;        // empty: no title line
    std::string ticks_per_second;  // as printed, e.g. "18.21"
    int test_time = 1;
    bool detail = false;         // BMK_DETAIL switched on
    bool stopped_early = false;  // a key ended the run after the speed lines
    int threads = 1;             // BMK_THREADS: above 1, the detailed form names the spread
    std::vector<BenchExpect> benches;
    std::string micro = "\xC2\xB5";  // the micro sign as the platform writes it
};

// Appends the table's two memory tests, read then write, as their titles name them: the overhead
// loop's word ("throughput" or "bandwidth"), the area in kilobytes and the part that the Linux
// program's own settings add before the closing parenthesis (", 512-bit accesses, 4 threads").
void add_memory_tests(ReportExpect* e, const std::string& word, const std::string& kilobytes,
                      const std::string& extras = "");

// Figures read off one benchmark's report.
struct BenchFigures {
    bool conflict = false;
    bool meaningless = false;
    bool detailed = false;
    long iterations = 0;
    long ticks = -1;      // whole ticks of the measuring loop, from the detailed lines
    double seconds = -1;  // its time, from the detailed lines
    double rate = 0;
    double microsecs = 0;
    int confidence = 0;
    double slowest = -1;  // the slowest and the fastest thread's rate, from the detailed lines
    double fastest = -1;
};

// Empty when the report matches; otherwise the first line that doesn't, and why. Beyond the
// form: no count and no rate is negative, "-0.000" included.
std::string check_report(const std::string& out, const ReportExpect& expect,
                         std::vector<BenchFigures>* figures = nullptr);

// The Linux program's notes that come with every run of some settings, as standard error has
// them, each broken into lines of the screen: the cache that holds the area (nothing where the
// system describes no cache), the rates in familiar units at the end of a single run, the tick
// scale that the timer can't follow.
extern const char* const kCacheNotePattern;
extern const char* const kFamiliarLinePattern;
extern const char* const kTickScaleNotePattern;
// The line at the end of a single run, worked out from its report's figures in the words a
// person would use: each rate's bytes (the whole kilobytes times 1024) in decimal MB/s, GB/s
// or TB/s to three significant figures, "kestrel: read 22.4 GB/s, write 14.9 GB/s", no line end;
// a meaningless result left out, a conflicted one marked "(doubtful)".
std::string familiar_line_of(const std::vector<BenchFigures>& figures, const std::string& prefix);
// The text without those notes, which a terminal shows among the report's lines.
std::string without_notes(const std::string& text);
