// The reading of a report held to what a test expects of it, line by line in the order of the
// report: the same verdicts and messages as a check of the lines themselves would give.
#include "report_check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "report_read.h"

namespace {

// The walk over the reading: the line it has come to, and the first fault.
struct Walk {
    explicit Walk(const ReportReading& reading) : r(reading) {}

    // Held by reference: the reading must outlive the walk.
    const ReportReading& r;
    size_t at = 0;
    std::string error;

    bool more() const { return at < r.lines.size(); }
    const std::string& peek() const {
        // Static, because peek returns a reference. The text isn't empty, so expecting a blank
        // line past the end fails too.
        static const std::string none = "<end of output>";
        return more() ? r.lines[at] : none;
    }
    // Keeps the first fault and ignores later ones. The result is false in either case, so a check
    // can return it directly.
    bool fail(const std::string& why) {
        if (error.empty()) {
            std::ostringstream s;
            s << "line " << at + 1 << " \"" << peek() << "\": " << why;
            error = s.str();
        }
        return false;
    }
    // Past the line here; a figure of it that the reader refused is the fault.
    bool pass() {
        // The reader's fault is raised only when the walk reaches its line, so a mismatch on an
        // earlier line is reported first.
        if (!r.fault.empty() && r.fault_at == at) return fail(r.fault);
        at++;
        return true;
    }
    bool expect(const std::string& text) {
        if (peek() != text) return fail("expected \"" + text + "\"");
        return pass();
    }
    // For lines that carry figures, where the kind is checked instead of the exact text.
    bool expect(ReportLine kind, const std::string& what) {
        if (!more() || r.kinds[at] != kind) return fail("expected " + what);
        return pass();
    }
};

// The blank lines at both ends belong to the block; entry 1 is the one that check_bench looks
// ahead for.
const char* const conflict_lines[] = {
    "",
    "Subsequent measurements conflict with the basic system speed.",
    "Your system is probably running something in the background.",
    "Please try again when things have quieted down.",
    "So don't take the following results too seriously.",
    "",
};

// The reading's block whose title is on the line here, if the reader came that far.
const ReadBench* block_at(const ReportReading& r, size_t line) {
    for (const ReadBench& b : r.benches) {
        if (b.line == line) return &b;
    }
    return nullptr;
}

// Walks one benchmark's block and fills f as lines are accepted. On false, f may be half filled,
// and check_report drops it.
bool check_bench(Walk* w, const ReportExpect& e, const BenchExpect& b, BenchFigures* f) {
    if (b.aborted) {
        if (!b.failure_message.empty() && !w->expect(b.failure_message)) return false;
        return w->expect("Aborting: " + b.title);
    }
    if (!w->expect("")) return false;
    // Looked up before the title is passed, since a block is found by the line its title stands
    // on.
    const ReadBench* read = block_at(w->r, w->at);
    if (!w->expect(b.title)) return false;

    // The conflict block opens with a blank line, which alone doesn't identify it, so the line
    // after it is compared as well, once it is known to exist.
    if (w->peek() == "" && w->at + 1 < w->r.lines.size() &&
        w->r.lines[w->at + 1] == conflict_lines[1]) {
        for (const char* line : conflict_lines) {
            if (!w->expect(line)) return false;
        }
        f->conflict = true;
    }
    if (w->peek() == "Overhead accounted for too much time.") {
        if (!w->pass() || !w->expect("The results of this benchmark are meaningless."))
            return false;
        f->meaningless = true;
    }

    // Either warning brings the detailed lines even when the detail setting is off.
    f->detailed = e.detail || f->conflict || f->meaningless;
    if (f->detailed) {
        if (!w->expect(ReportLine::iterations, "the iterations line")) return false;
        f->iterations = read->iterations;
        f->seconds = read->total_seconds;
        f->ticks = read->total_ticks;
        if (!w->expect(ReportLine::overhead, "the overhead line") ||
            !w->expect(ReportLine::net, "the net time line"))
            return false;
        if (!b.alone && e.threads > 1) {
            if (!w->expect(ReportLine::threads, "the threads' line")) return false;
            f->slowest = read->slowest;
            f->fastest = read->fastest;
        }
    } else {
        // The short form gives no time or ticks, so seconds and ticks stay at -1.
        if (!w->expect(ReportLine::ran, "the summary line")) return false;
        f->iterations = read->iterations;
    }
    if (!w->more() || w->r.kinds[w->at] != ReportLine::rate || read->micro != e.micro)
        return w->fail("expected the rate line");
    f->rate = read->rate;
    f->microsecs = read->microsecs;
    f->confidence = (int)read->confidence;
    // Passing the line comes last, so a figure the reader refused here still fails the benchmark
    // after its values were copied.
    return w->pass();
}

}  // namespace

void add_memory_tests(ReportExpect* e, const std::string& word, const std::string& kilobytes,
                      const std::string& extras) {
    for (const char* test : {"read", "write"}) {
        BenchExpect b;
        b.title = std::string("Test of RAM memory ") + test + " " + word + " (" + kilobytes +
                  " kilobyte blocks" + extras + ")";
        e->benches.push_back(b);
    }
}

std::string check_report(const std::string& out, const ReportExpect& e,
                         std::vector<BenchFigures>* figures) {
    const ReportReading reading = read_report(out);
    Walk w(reading);
    // The results of these calls needn't be tested: the walk remembers the first fault, and later
    // calls can't replace it.
    w.expect("Kestrel V0.9");
    if (!e.title_line.empty()) w.expect(e.title_line);
    w.expect("");
    w.expect("Delayed write disk caches should be disabled.  Press any key to exit early.");
    if (!w.more() || reading.kinds[w.at] != ReportLine::speed ||
        reading.ticks_per_second != e.ticks_per_second) {
        w.fail("expected the speed line at " + e.ticks_per_second + " ticks/second");
    } else {
        w.pass();
    }
    w.expect("Each benchmark should now run for at least " + std::to_string(e.test_time) +
             " seconds.");
    // After an early stop no benchmark is expected, and the check for leftover output below then
    // rejects one that was printed.
    if (!e.stopped_early) {
        for (const BenchExpect& b : e.benches) {
            BenchFigures f;
            if (!w.error.empty() || !check_bench(&w, e, b, &f)) break;
            // Appended without clearing, and only for benchmarks that matched in full, so after a
            // fault the vector holds those before it.
            if (figures) figures->push_back(f);
        }
    }
    if (w.error.empty() && w.more()) w.fail("more output than the report");
    return w.error;
}

// A note can be broken at any width, so the lazy group takes further lines up to the first that
// ends in "level."; \s+ allows for variable spacing before that word.
const char* const kCacheNotePattern =
    R"(kestrel: the \d+ KB area (fits|may fit) in this processor's \d+ KB L\d cache[^\n]*\r?\n)"
    R"(([^\n]*\r?\n)*?[^\n]*every\s+level\.\r?\n)";
const char* const kFamiliarLinePattern =
    R"(kestrel: (read|write) \d[\d.]* [MGT]B/s( \(doubtful\))?)"
    R"((, (read|write) \d[\d.]* [MGT]B/s( \(doubtful\))?)*\r?\n)";
const char* const kTickScaleNotePattern =
    R"(kestrel: at BMK_TICK_SCALE=\d+ the timer ticks [^\n]*\r?\n([^\n]*\r?\n)*?[^\n]*)"
    R"(BMK_TICK_SCALE=\d+ is exact\.\r?\n)";

std::string familiar_line_of(const std::vector<BenchFigures>& figures, const std::string& prefix) {
    static const char* const names[] = {"read", "write"};
    std::string line = prefix;
    bool first = true;
    // Only the first two results are used, taken as read and then write.
    for (size_t i = 0; i < figures.size() && i < 2; i++) {
        // A meaningless result has no rate to give; a conflicted one is doubtful.
        if (figures[i].confidence == 0) continue;
        // A rate of 21875000.7 KB/s is cut to 21875000, times 1024 is 22400 MB/s, and the loop
        // below turns it into 22.4 GB/s.
        double value = std::floor(figures[i].rate) * 1024 / 1e6;
        const char* unit = "MB/s";
        // The unit is the one that the value rounded to three figures reaches.
        char text[32];
        for (const char* larger : {"GB/s", "TB/s"}) {
            // Testing the rounded text matters at the edge: 999.6 prints as 1e+03, so it moves up
            // a unit and comes out as 1.00 and not as 1000 of the smaller one.
            snprintf(text, sizeof text, "%.3g", value);
            if (atof(text) < 1000) break;
            value /= 1000;
            unit = larger;
        }
        // The # flag keeps trailing zeros, so 22 gives "22.0", but it also leaves a bare point on
        // "224.", which is removed next.
        snprintf(text, sizeof text, "%#.3g", value);
        std::string digits = text;
        if (digits.back() == '.') digits.pop_back();
        line += std::string(first ? "" : ", ") + names[i] + " " + digits + " " + unit +
                (figures[i].conflict ? " (doubtful)" : "");
        first = false;
    }
    return line;
}

std::string without_notes(const std::string& text) {
    // A note must start at the beginning of a line; the newline before it is captured and put back
    // by $1.
    static const std::regex notes(std::string("(^|\n)(") + kCacheNotePattern + "|" +
                                  kFamiliarLinePattern + "|" + kTickScaleNotePattern + ")");
    std::string left = text, before;
    // A match consumes its note's own line end, so a note directly behind it may have no newline
    // left to match in the same pass. Passes repeat until nothing changes, and each replacement
    // shortens the text, so the loop ends.
    do {
        before = left;
        left = std::regex_replace(left, notes, "$1");
    } while (left != before);
    return left;
}
