// The report's grammar, line by line.
#include "report_check.h"

#include <regex>
#include <sstream>

#include "run_program.h"

namespace {

// Walks the lines of a report with one cursor and holds each to the text or pattern due at that
// point. Reader keeps the lines, the position and the first error; its expect and match move on
// only when they succeed. check_report reads the opening lines, then has check_bench read one
// block for each expected benchmark and collect its figures, and last requires that no line is
// left. An empty error string means that the report passed.
struct Reader {
    std::vector<std::string> lines;
    size_t at = 0;
    std::string error;

    bool more() const { return at < lines.size(); }
    const std::string& peek() const {
        static const std::string none = "<end of output>";
        return more() ? lines[at] : none;
    }
    bool fail(const std::string& why) {
        // Later failures mostly follow from the first, so only that one is kept. This lets
        // check_report ignore the results of its opening checks and still return the right
        // message.
        if (error.empty()) {
            std::ostringstream s;
            s << "line " << at + 1 << " \"" << peek() << "\": " << why;
            error = s.str();
        }
        return false;
    }
    bool expect(const std::string& text) {
        if (peek() != text) return fail("expected \"" + text + "\"");
        at++;
        return true;
    }
    bool match(const std::regex& pattern, std::smatch* m, const std::string& what) {
        if (!more() || !std::regex_match(lines[at], *m, pattern)) return fail("expected " + what);
        at++;
        return true;
    }
};

const char* const conflict_lines[] = {
    "",
    "Subsequent measurements conflict with the basic system speed.",
    "Your system is probably running something in the background.",
    "Please try again when things have quieted down.",
    "So don't take the following results too seriously.",
    "",
};

bool check_bench(Reader* r, const ReportExpect& e, const BenchExpect& b, BenchFigures* f) {
    // An aborted benchmark prints no figures. Its BenchFigures stays as it was created, but
    // check_report still stores it, so the figures keep the same order and positions as the
    // expected benchmarks.
    if (b.aborted) {
        if (!b.failure_message.empty() && !r->expect(b.failure_message)) return false;
        return r->expect("Aborting: " + b.title);
    }
    if (!r->expect("") || !r->expect(b.title)) return false;

    // An empty line alone does not prove that the warning follows, so the line after it is checked
    // before the block is required in full.
    if (r->peek() == "" && r->at + 1 < r->lines.size() &&
        r->lines[r->at + 1] == conflict_lines[1]) {
        for (const char* line : conflict_lines) {
            if (!r->expect(line)) return false;
        }
        f->conflict = true;
    }
    if (r->peek() == "Overhead accounted for too much time.") {
        r->at++;
        if (!r->expect("The results of this benchmark are meaningless.")) return false;
        f->meaningless = true;
    }

    const std::string num = R"((-?\d+\.\d{3}))";
    std::smatch m;
    // Either warning brings the detailed lines even when detail was not asked for, so this must be
    // worked out after both blocks have been looked for.
    f->detailed = e.detail || f->conflict || f->meaningless;
    if (f->detailed) {
        static const std::regex l1(
            R"(^ *(-?\d+) iterations in +(-?\d+\.\d{3}) seconds \( *(-?\d+) ticks; (-?\d+) counts\)\.$)");
        static const std::regex l2(
            R"(^Overhead accounted for  +(-?\d+\.\d{3}) seconds \( *(-?\d+) ticks; (-?\d+) counts\)\.$)");
        static const std::regex l3(
            R"(^Benchmark accounted for +(-?\d+\.\d{3}) seconds \( *(-?\d+) ticks; (-?\d+) counts\)\.$)");
        if (!r->match(l1, &m, "the iterations line")) return false;
        f->iterations = std::stol(m[1]);
        f->seconds = std::stod(m[2]);
        f->ticks = std::stol(m[3]);
        // The position of " iterations" is the width of the padded count: 1000 needs five spaces
        // before it to reach 9. A count of ten digits is wider and passes.
        if (r->lines[r->at - 1].find(" iterations") < 9) {
            // match has already moved past this line; stepping back makes the message name it.
            r->at--;
            return r->fail("the count is not right-aligned in 9 columns");
        }
        if (!r->match(l2, &m, "the overhead line")) return false;
        if (!r->match(l3, &m, "the net time line")) return false;
        if (e.threads > 1) {
            static const std::regex spread(
                R"(^Threads: slowest (\d+\.\d{3}), fastest (\d+\.\d{3}) kilobytes/sec\.$)");
            if (!r->match(spread, &m, "the threads' line")) return false;
            f->slowest = std::stod(m[1]);
            f->fastest = std::stod(m[2]);
            if (f->slowest > f->fastest) {
                r->at--;
                return r->fail("the slowest thread faster than the fastest");
            }
        }
    } else {
        static const std::regex l4(R"(^Test ran (-?\d+) times in (-?\d+\.\d{2}) seconds\.$)");
        if (!r->match(l4, &m, "the summary line")) return false;
        f->iterations = std::stol(m[1]);
    }
    if (f->iterations < 0 || f->iterations > 2147483647L) {
        r->at--;
        return r->fail("a count outside 0..2147483647");
    }
    // The pattern is built on each call because the spelling of the micro sign comes from the
    // expectation.
    const std::regex rate("^Execution rate: " + num + " kilobytes/sec; " + num + " " + e.micro +
                          R"(sec/kilobyte \((\d+)% confidence\)$)");
    if (!r->match(rate, &m, "the rate line")) return false;
    // The sign is looked for in the text because "-0.000" would parse to a negative zero, which
    // compares equal to zero.
    if (m.str(1)[0] == '-' || m.str(2)[0] == '-') return r->fail("a negative rate");
    f->rate = std::stod(m[1]);
    f->microsecs = std::stod(m[2]);
    f->confidence = std::stoi(m[3]);
    if (f->confidence > 100) return r->fail("confidence above 100");
    // The warning and the figure must agree both ways: 4% without the block fails, and so does 5%
    // with it.
    if (f->meaningless != (f->confidence < 5))
        return r->fail("low-confidence block and figure disagree");
    if (f->meaningless && (m[1] != "0.000" || m[2] != "0.000"))
        return r->fail("a meaningless result must show 0.000");
    return true;
}

}  // namespace

void add_memory_tests(ReportExpect* e, const std::string& word, const std::string& kilobytes,
                      const std::string& extras) {
    // The read test comes before the write test, and check_report expects the blocks in this
    // order.
    for (const char* test : {"read", "write"}) {
        BenchExpect b;
        b.title = std::string("Test of RAM memory ") + test + " " + word + " (" + kilobytes +
                  " kilobyte blocks" + extras + ")";
        e->benches.push_back(b);
    }
}

std::string check_report(const std::string& out, const ReportExpect& e,
                         std::vector<BenchFigures>* figures) {
    Reader r;
    r.lines = split_lines(out);
    r.expect("Kestrel V0.9");
    if (!e.title_line.empty()) r.expect(e.title_line);
    r.expect("");
    r.expect("Delayed write disk caches should be disabled.  Press any key to exit early.");
    std::smatch m;
    // The dots of the rate are escaped, or each would match any character in its place.
    const std::regex speed("^The basic system speed is (\\d+) counts per tick \\(" +
                           std::regex_replace(e.ticks_per_second, std::regex("\\."), "\\.") +
                           " ticks/second\\)\\.$");
    r.match(speed, &m, "the speed line at " + e.ticks_per_second + " ticks/second");
    r.expect("Each benchmark should now run for at least " + std::to_string(e.test_time) +
             " seconds.");
    // After an early stop no benchmark is expected, so any line left over is reported below.
    if (!e.stopped_early) {
        for (const BenchExpect& b : e.benches) {
            BenchFigures f;
            // Stops at the first error, including one from the opening lines, so figures receives
            // only blocks that passed. They are added to whatever the caller's vector already
            // holds.
            if (!r.error.empty() || !check_bench(&r, e, b, &f)) break;
            if (figures) figures->push_back(f);
        }
    }
    if (r.error.empty() && r.more()) r.fail("more output than the report");
    return r.error;
}

const char* const kCacheNotePattern =
    R"(kestrel: the \d+ KB area (fits|may fit) in this processor's \d+ KB L\d cache[^\n]*\n)";

std::string without_cache_note(const std::string& text) {
    // The note must begin a line. The added group stands first in the pattern, so $1 is the
    // newline before the note, and putting it back keeps the previous line ended: "a\n", note, "b"
    // becomes "a\nb".
    static const std::regex note(std::string(kCacheNotePattern).insert(0, "(^|\n)"));
    return std::regex_replace(text, note, "$1");
}
