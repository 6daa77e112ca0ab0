// The report's grammar, line by line, and the printed form of each of its figures.
#include "report_read.h"

#include <math.h>
#include <stdlib.h>

#include <map>
#include <regex>
#include <sstream>

namespace {

// The lines of a text, each without its LF or CR LF; no empty line after the last end.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    // An end of line at the very end leaves start equal to the size and stops the loop, so
    // "a\r\n\nb\n" gives "a", "" and "b", and an empty text gives no lines at all.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // Only one CR is dropped, and only at the end of the line; any other stays in the text and
        // keeps the line from matching its pattern.
        if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
        start = end + 1;
    }
    return lines;
}

// A double holds every 32-bit whole number exactly, so the comparisons against these limits are
// exact at the edges too.
constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;
constexpr double kUint32Max = 4294967295.0;
// Infinity: no finite figure lies beyond it, so a form with this limit is open on that side.
// Figures that overflow to infinity are refused by a check of their own in Reader::figure.
constexpr double kNoEnd = HUGE_VAL;

// How the program prints a figure and what it can be: a printf width, the decimals of a real
// number (-1 for a whole one), its range, and what a message calls it. A message of its own
// where the figure is out of range, else "<what> below <low>" and "<what> above <high>".
struct Form {
    const char* what;
    int width;
    int decimals;
    double low, high;
    const char* below;
    const char* above;
};

const Form kKilobytes = {"the kilobytes", 0, -1, 0, kUint32Max, nullptr, nullptr};
const Form kWhole16 = {"the figure", 0, -1, 1, 65535, nullptr, nullptr};
const Form kCount = {"the counts", 0, -1, kInt32Min, kInt32Max, nullptr, nullptr};
// The width is a minimum, as in printf: 7 ticks must stand as "  7", while 1234 ticks take four
// columns and no padding.
const Form kTicks = {"the ticks", 3, -1, kInt32Min, kInt32Max, nullptr, nullptr};
const Form kSeconds = {"the time", 6, 3, -kNoEnd, kNoEnd, nullptr, nullptr};
// Nine columns, right-aligned. Both ends of the range share one message, so a negative count and
// one past the limit read the same in a fault.
const Form kIterations = {"the count",
                          9,
                          -1,
                          0,
                          kInt32Max,
                          "a count outside 0..2147483647",
                          "a count outside 0..2147483647"};
const Form kRate = {"the rate", 0, 3, 0, kNoEnd, "a negative rate", nullptr};
const Form kThreadRate = {"the thread's rate", 0, 3, 0, kNoEnd, "a negative rate", nullptr};

// One kind of line: its name in a message, its pattern, and the form of each figure it holds,
// in the order of the pattern's groups (a group without a form is text).
struct LineKind {
    ReportLine kind;
    const char* name;
    std::regex pattern;
    std::vector<const Form*> forms;
};

// A figure as the patterns take it, padding included: its form is the reader's to check.
#define NUMBER "( *[-+.\\w]+)"
// Shared by a test's title and its abort line, so both number their groups alike: 1 read or write,
// 2 the word for the figure, 3 the kilobytes, 4 the extras as printed, 5 the access bits, 6 the
// threads. Groups 5 and 6 sit inside 4 and stay unmatched where the title doesn't name them. A
// group added here shifts the forms of both kinds and the indices in read_title.
#define TITLE_TEXT                                                                          \
    "Test of RAM memory (read|write) (throughput|bandwidth|latency) \\((\\d+) kilobyte blocks" \
    "((?:, (\\d+)-bit accesses)?(?:, (\\d+) threads)?)\\)"

const Form kCountsPerTick = {"the counts per tick", 0, -1, 0, kInt32Max, nullptr, nullptr};
const Form kTicksPerSecond = {"the ticks per second", 0, 2, 0, kNoEnd, nullptr, nullptr};
// 0 and past 32767 only from a sweep's BMK_SWEEP_TICKS, its whole seconds.
const Form kTestTime = {"the seconds per test", 0, -1, 0, kInt32Max, nullptr, nullptr};
const Form kRanIterations = {"the count",
                             0,
                             -1,
                             0,
                             kInt32Max,
                             "a count outside 0..2147483647",
                             "a count outside 0..2147483647"};
const Form kRanSeconds = {"the time", 0, 2, -kNoEnd, kNoEnd, nullptr, nullptr};
const Form kConfidence = {"the confidence",      0, -1, 0, 100, "a negative confidence",
                          "confidence above 100"};
const Form kBytes = {"the bytes", 0, -1, 0, kUint32Max, nullptr, nullptr};

// Like the other kinds below, built on the first call and kept, since compiling a regex is costly
// and each line may be tried against several patterns. The version is text, so its form is null.
const LineKind& banner() {
    static const LineKind k{
        ReportLine::banner, "the banner line", std::regex("^Kestrel V(\\S+)$"), {nullptr}};
    return k;
}
const LineKind& speed() {
    static const LineKind k{ReportLine::speed,
                            "the speed line",
                            std::regex("^The basic system speed is " NUMBER
                                       " counts per tick \\(" NUMBER " ticks/second\\)\\.$"),
                            {&kCountsPerTick, &kTicksPerSecond}};
    return k;
}
const LineKind& test_time() {
    static const LineKind k{
        ReportLine::test_time,
        "the test time line",
        std::regex("^Each benchmark should now run for at least " NUMBER " seconds\\.$"),
        {&kTestTime}};
    return k;
}
// One entry per group of TITLE_TEXT: the first, second and fourth are text, the others figures.
const LineKind& test_title() {
    static const LineKind k{ReportLine::test_title,
                            "a test's title",
                            std::regex("^" TITLE_TEXT "$"),
                            {nullptr, nullptr, &kKilobytes, nullptr, &kWhole16, &kWhole16}};
    return k;
}
const LineKind& abort_line() {
    static const LineKind k{ReportLine::abort,
                            "the abort line",
                            std::regex("^Aborting: " TITLE_TEXT "$"),
                            {nullptr, nullptr, &kKilobytes, nullptr, &kWhole16, &kWhole16}};
    return k;
}
const LineKind& failure() {
    static const LineKind k{ReportLine::failure,
                            "the allocation failure line",
                            std::regex("^Unable to allocate " NUMBER " bytes of memory\\.$"),
                            {&kBytes}};
    return k;
}
// The figures come out in the printed order, which is the order read_figures picks them by index:
// count, seconds, ticks, counts.
const LineKind& iterations() {
    static const LineKind k{ReportLine::iterations,
                            "the iterations line",
                            std::regex("^" NUMBER " iterations in " NUMBER " seconds \\(" NUMBER
                                       " ticks; " NUMBER " counts\\)\\.$"),
                            {&kIterations, &kSeconds, &kTicks, &kCount}};
    return k;
}
// Two spaces belong to the pattern here and one in the net line. Any space beyond them falls into
// the figure's group, where the width check sees it, so a column too many is a fault.
const LineKind& overhead() {
    static const LineKind k{ReportLine::overhead,
                            "the overhead line",
                            std::regex("^Overhead accounted for  " NUMBER " seconds \\(" NUMBER
                                       " ticks; " NUMBER " counts\\)\\.$"),
                            {&kSeconds, &kTicks, &kCount}};
    return k;
}
const LineKind& net() {
    static const LineKind k{ReportLine::net,
                            "the net time line",
                            std::regex("^Benchmark accounted for " NUMBER " seconds \\(" NUMBER
                                       " ticks; " NUMBER " counts\\)\\.$"),
                            {&kSeconds, &kTicks, &kCount}};
    return k;
}
const LineKind& threads() {
    static const LineKind k{
        ReportLine::threads,
        "the threads' line",
        std::regex("^Threads: slowest " NUMBER ", fastest " NUMBER " kilobytes/sec\\.$"),
        {&kThreadRate, &kThreadRate}};
    return k;
}
// The short form of a result, in place of the detailed lines. Its figures are printed without
// padding and the time has two decimals, not three, hence the separate forms.
const LineKind& ran() {
    static const LineKind k{ReportLine::ran,
                            "the summary line",
                            std::regex("^Test ran " NUMBER " times in " NUMBER " seconds\\.$"),
                            {&kRanIterations, &kRanSeconds}};
    return k;
}
// The micro sign in UTF-8 or code page 437, or dropped by a console.
const LineKind& rate() {
    static const LineKind k{
        ReportLine::rate,
        "the rate line",
        std::regex("^Execution rate: " NUMBER " kilo(?:bytes|loads)/sec; " NUMBER
                   " (\xC2\xB5|\xE6|)sec/kilo(?:byte|load) \\(" NUMBER "% confidence\\)$"),
        {&kRate, &kRate, nullptr, &kConfidence}};
    return k;
}
const LineKind& stop() {
    static const LineKind k{ReportLine::stop,
                            "the sweep's stop line",
                            std::regex("^The sweep stops here: no area above " NUMBER
                                       " kilobytes can be allocated\\.$"),
                            {&kKilobytes}};
    return k;
}
// The heading names the sizes and those that stayed conflicted through every run, with the
// marks on a line of their own; earlier builds had one line, which named the conflict mark "a
// conflict", or had none.
const LineKind& summary_heading() {
    static const LineKind k{ReportLine::summary_heading,
                            "the summary's heading",
                            std::regex("^Sweep summary in KB/sec(?:: \\d+ sizes, \\d+ of them "
                                       "conflicted in all \\d+ runs\\.|; \\* marks a confidence "
                                       "below 100%(?:, ! a conflict(?: warning)?)?\\.)$"),
                            {}};
    return k;
}
const LineKind& summary_marks() {
    static const LineKind k{ReportLine::summary_marks,
                            "the summary's marks",
                            std::regex("^\\* marks a confidence below 100%, ! a conflict warning "
                                       "in every run\\.$"),
                            {}};
    return k;
}
const LineKind& columns() {
    static const LineKind k{
        ReportLine::columns, "the summary's column heading", std::regex("^ +KB +read +write( +latency)?$"), {}};
    return k;
}
// The size, its marks, each rate with the spaces before it (or "-"), the latency in ns a load
// to a tenth where the sweep ran the latency test, then the read rate's bar: one mark repeated,
// a byte or a UTF-8 character; a console's text may drop the marks and leave the spaces.
const LineKind& row() {
    static const LineKind k{ReportLine::row,
                            "a row of the summary",
                            std::regex("^( *\\d+)(\\*?!?)( +[-+.\\w]+)( +[-+.\\w]+)"
                                       "(?: +(\\d+\\.\\d|-(?= |$)))?"
                                       "(?:  ((#|\xDB|\xE2\x96\x88)\\7*))? *$"),
                            {&kKilobytes, nullptr, &kRate, &kRate, nullptr, nullptr, nullptr}};
    return k;
}
const LineKind& steps() {
    static const LineKind k{
        ReportLine::steps, "a steps line", std::regex("^(Read|Write|Latency) steps: (.*)\\.$"),
        {}};
    return k;
}

const char* const kDelayed =
    "Delayed write disk caches should be disabled.  Press any key to exit early.";
// The whole block in order, its empty first and last lines included; read_figures requires all of
// them once the first two match.
const char* const kConflict[] = {
    "",
    "Subsequent measurements conflict with the basic system speed.",
    "Your system is probably running something in the background.",
    "Please try again when things have quieted down.",
    "So don't take the following results too seriously.",
    "",
};
const char* const kLowConfidence[] = {
    "Overhead accounted for too much time.",
    "The results of this benchmark are meaningless.",
};

// A cursor over the lines of a reading. The is() calls look without moving; text() and take()
// accept the line at the cursor, record its kind and step on, or record a fault and return false.
// A caller returns at the first false, so the cursor never skips a line that was refused.
struct Reader {
    ReportReading* r;
    size_t at = 0;

    // Guards each access to lines and kinds: past the end, is() is false and take() and text()
    // report what they expected instead of reading beyond the vector.
    bool more(size_t ahead = 0) const { return at + ahead < r->lines.size(); }
    bool is(const std::string& text, size_t ahead = 0) const {
        return more(ahead) && r->lines[at + ahead] == text;
    }
    bool is(const LineKind& k, size_t ahead = 0) const {
        return more(ahead) && std::regex_match(r->lines[at + ahead], k.pattern);
    }
    // The first fault stays, as later ones would only follow from it. Returning false lets a
    // caller fail and leave in one statement.
    bool fail(const std::string& why, size_t line) {
        if (r->fault.empty()) {
            r->fault = why;
            r->fault_at = line;
        }
        return false;
    }
    bool expected(const std::string& what) { return fail("expected " + what, at); }
    bool text(const std::string& expect, ReportLine kind) {
        if (!is(expect)) return expected("\"" + expect + "\"");
        r->kinds[at++] = kind;
        return true;
    }
    // The line here, of this kind: its groups in m and each figure in values, checked against
    // its form. A figure out of form stops the reading at its line, the line's kind known.
    bool take(const LineKind& k, std::smatch* m, std::vector<double>* values = nullptr) {
        if (!more() || !std::regex_match(r->lines[at], *m, k.pattern)) return expected(k.name);
        // Set before the figures are checked and without moving on, so a line with a bad figure
        // still has its kind and the fault points at it.
        r->kinds[at] = k.kind;
        if (values) values->assign(k.forms.size(), 0);
        for (size_t i = 0; i < k.forms.size(); i++) {
            // Form i belongs to group i + 1, group 0 being the whole match. Text groups and
            // optional ones that are absent keep the value 0, so a caller must test the match to
            // tell an absent figure from a zero.
            if (k.forms[i] == nullptr || !(*m)[i + 1].matched) continue;
            double value = 0;
            if (!figure(*k.forms[i], (*m)[i + 1].str(), &value)) return false;
            if (values) (*values)[i] = value;
        }
        at++;
        return true;
    }
    // Checks the printed form first, then the width, then the range, so the message names the
    // first thing wrong. Any failure is recorded at the cursor's line; the value counts only when
    // this returns true.
    bool figure(const Form& f, const std::string& text, double* value) {
        const size_t lead = text.find_first_not_of(' ');
        // Only the padding before the figure is cut; the full text is kept for the width check
        // below.
        const std::string digits = lead == std::string::npos ? "" : text.substr(lead);
        static const std::regex whole("-?(0|[1-9]\\d*)");
        static const std::regex real("-?(0|[1-9]\\d*)\\.(\\d+)");
        std::smatch m;
        // Leading zeros, a plus sign, an exponent and words such as "nan" or "inf" all fail here,
        // though the line's pattern let them through. A real number needs exactly its decimals:
        // with three, "1.500" passes and "1.5" doesn't.
        const bool formed = f.decimals < 0
                                ? std::regex_match(digits, whole) && digits != "-0"
                                : std::regex_match(digits, m, real) && m[2].length() == f.decimals;
        if (!formed) {
            return fail(
                std::string(f.what) + " \"" + digits + "\" is not in the form of " +
                    (f.decimals < 0 ? "a whole number" : std::to_string(f.decimals) + " decimals"),
                at);
        }
        // The text must be as long as the wider of the figure and its column. In 6 columns "
        // 1.500" passes, "1.500" is a space short, and "1234.567" passes with no padding at all.
        // With a width of 0 any space is a fault.
        if (text.size() != (digits.size() > (size_t)f.width ? digits.size() : (size_t)f.width)) {
            return fail(std::string(f.what) + " is not right-aligned in " +
                            std::to_string(f.width) + " columns",
                        at);
        }
        *value = strtod(digits.c_str(), nullptr);
        // A long enough run of digits is well formed and still overflows to infinity, which the
        // comparison with an infinite upper limit would let pass.
        if (!isfinite(*value)) return fail(std::string(f.what) + " is not finite", at);
        // The sign is looked at as well because "-0.000" reads as minus zero, which is not below
        // 0; where the range starts at 0 or more, no minus sign may be printed.
        if (*value < f.low || (f.low >= 0 && digits[0] == '-')) {
            std::ostringstream why;
            if (f.below)
                why << f.below;
            else
                why << f.what << " below " << f.low;
            return fail(why.str(), at);
        }
        if (*value > f.high) {
            std::ostringstream why;
            if (f.above)
                why << f.above;
            else
                why << f.what << " above " << f.high;
            return fail(why.str(), at);
        }
        return true;
    }
};

// Reads a title or an abort line, which hold the same groups. The counts in seen must last for the
// whole report, since they number the repeated runs of a test.
bool read_title(Reader* rd, const LineKind& k, ReadBench* b, std::map<std::string, int>* seen) {
    std::smatch m;
    std::vector<double> v;
    b->line = rd->at;
    if (!rd->take(k, &m, &v)) return false;
    // Cuts the 10 characters of "Aborting: ", so an aborted test has the same title as one that
    // ran and shares its numbering.
    b->title = m.str(0).substr(k.kind == ReportLine::abort ? 10 : 0);
    b->kind = m[1];
    b->word = m[2];
    b->kilobytes = (long)v[2];
    b->extras = m[4];
    // Set only where the title names them; otherwise the values of ReadBench stay, and the zero
    // that take() left is not mistaken for a figure.
    if (m[5].matched) b->access_bits = (long)v[4];
    if (m[6].matched) b->threads = (long)v[5];
    // A title not seen before starts at 0 in the map, so its first run is attempt 1, its second
    // attempt 2, and so on.
    b->attempt = ++(*seen)[b->title];
    return true;
}

// A test's block after its title.
bool read_figures(Reader* rd, ReadBench* b) {
    // Two lines are compared because the first one is empty and tells nothing alone. From there on
    // the block must be complete: a missing line is a fault at its place.
    if (rd->is(kConflict[0]) && rd->is(kConflict[1], 1)) {
        for (const char* line : kConflict) {
            if (!rd->text(line, ReportLine::conflict)) return false;
        }
        b->conflict = true;
    }
    // Comes after the conflict block when both are printed; in the other order the conflict block
    // would be refused.
    if (rd->is(kLowConfidence[0])) {
        if (!rd->text(kLowConfidence[0], ReportLine::low_confidence) ||
            !rd->text(kLowConfidence[1], ReportLine::low_confidence))
            return false;
        b->meaningless = true;
    }
    std::smatch m;
    std::vector<double> v;
    if (rd->is(iterations())) {
        // The detailed form: iterations, overhead and net time must follow one another, then
        // perhaps the threads' line. The ticks, counts and overhead are known only in this form.
        b->detailed = true;
        if (!rd->take(iterations(), &m, &v)) return false;
        b->iterations = (long)v[0];
        b->total_seconds = v[1];
        b->total_ticks = (long)v[2];
        b->total_counts = (long)v[3];
        if (!rd->take(overhead(), &m, &v)) return false;
        b->overhead_seconds = v[0];
        b->overhead_ticks = (long)v[1];
        b->overhead_counts = (long)v[2];
        if (!rd->take(net(), &m, &v)) return false;
        b->net_seconds = v[0];
        b->net_ticks = (long)v[1];
        b->net_counts = (long)v[2];
        if (rd->is(threads())) {
            if (!rd->take(threads(), &m, &v)) return false;
            b->threads_line = true;
            b->slowest = v[0];
            b->fastest = v[1];
            // The line has been taken by now and the cursor is past it, so the fault goes to the
            // line before. The same holds for the checks after the rate line.
            if (b->slowest > b->fastest)
                return rd->fail("the slowest thread faster than the fastest", rd->at - 1);
        }
    } else if (b->conflict || b->meaningless) {
        return rd->expected(iterations().name);  // both blocks force the detailed lines
    } else {
        if (!rd->is(ran())) return rd->expected("the iterations line or the summary line");
        if (!rd->take(ran(), &m, &v)) return false;
        // Only the count and the net time are known from the short form; detailed stays as it was.
        b->iterations = (long)v[0];
        b->net_seconds = v[1];
    }
    if (!rd->take(rate(), &m, &v)) return false;
    b->rate = v[0];
    b->microsecs = v[1];
    b->micro = m[3];
    b->confidence = (long)v[3];
    // Tested both ways: the block with a confidence of 5 or more is a fault, and so is a
    // confidence of 4 or less without the block.
    if (b->meaningless != (b->confidence < 5))
        return rd->fail("low-confidence block and figure disagree", rd->at - 1);
    // Compared as text, so the figures must be printed as exactly "0.000"; a small rate that is
    // not zero won't do.
    if (b->meaningless && (m.str(1) != "0.000" || m.str(2) != "0.000"))
        return rd->fail("a meaningless result must show 0.000", rd->at - 1);
    return true;
}

// Reads tests until the report ends or the sweep's closing part begins. The line after an empty
// one decides what the empty one belongs to, so it is looked at before the cursor moves.
bool read_blocks(Reader* rd) {
    ReportReading* r = rd->r;
    std::map<std::string, int> seen;
    while (rd->more()) {
        if (rd->is("") && rd->is(test_title(), 1)) {
            r->kinds[rd->at++] = ReportLine::blank;
            r->benches.emplace_back();
            // Stays valid through both calls below, as neither adds to benches.
            ReadBench* b = &r->benches.back();
            if (!read_title(rd, test_title(), b, &seen) || !read_figures(rd, b)) return false;
            // Set only once every line of the block has been read, so a test cut short by a fault
            // stays in the list without it.
            b->whole = true;
            b->end = rd->at;
        } else if (rd->is(failure()) || rd->r->lines[rd->at].rfind("Aborting: ", 0) == 0) {
            // Added to the list only when its abort line has been read; a failure line without one
            // leaves no entry, just the fault.
            ReadBench b;
            if (rd->is(failure())) {
                std::smatch m;
                std::vector<double> v;
                // Copied before take() moves the cursor past the line.
                b.failure = r->lines[rd->at];
                if (!rd->take(failure(), &m, &v)) return false;
                b.failed_bytes = (long)v[0];
            }
            if (!read_title(rd, abort_line(), &b, &seen)) return false;
            b.aborted = b.whole = true;
            b.end = rd->at;
            r->benches.push_back(b);
        } else if (rd->is("") && (rd->is(stop(), 1) || rd->is(summary_heading(), 1))) {
            // The empty line is left in place, since read_sweep_end starts by looking for it.
            return true;
        } else if (rd->is("")) {
            // Steps past the empty line so that the fault names the line after it, the one that
            // didn't fit. After a last empty line that is the end of the output.
            rd->at++;
            return rd->expected("a test's title, the sweep's stop line or its summary");
        } else {
            return rd->expected("an empty line and a test's title, an abort line or the end");
        }
    }
    return true;
}

// The curve must be the one asked for, so the lines have to come in the order read_sweep_end calls
// for them.
bool read_steps_line(Reader* rd, const std::string& curve, ReadSteps* s) {
    std::smatch m;
    if (!rd->is(steps()) || !std::regex_match(rd->r->lines[rd->at], m, steps().pattern) ||
        m[1] != curve) {
        return rd->expected("the " + curve + " steps line");
    }
    s->line = rd->at;
    s->words = m[2];
    // These two phrases leave the lists empty; the words are kept, so a caller can tell which one
    // it was.
    if (s->words != "none found" && s->words != "too few sizes to tell") {
        static const std::regex step(
            "(?:after (\\d+)|between (\\d+) and (\\d+)) KB \\(([-+]\\d+)%\\)");
        size_t from = 0;
        // The comparison includes the end, so an empty list or a comma and space at its end gives
        // an empty part, which the pattern refuses instead of passing it over.
        while (from <= s->words.size()) {
            size_t end = s->words.find(", ", from);
            if (end == std::string::npos) end = s->words.size();
            const std::string part = s->words.substr(from, end - from);
            if (!std::regex_match(part, m, step))
                return rd->fail("a steps line of an unknown form", rd->at);
            const bool after = m[1].matched;
            // Each part adds one entry to steps and one to upto, which keeps the two lists in
            // step. "after 32 KB (-40%)" gives 32, -40 and an upto of 0; "between 256 and 512 KB
            // (-55%)" gives 256, -55 and 512.
            s->steps.emplace_back(strtol(m.str(after ? 1 : 2).c_str(), nullptr, 10),
                                  strtol(m.str(4).c_str(), nullptr, 10));
            s->upto.push_back(after ? 0 : strtol(m.str(3).c_str(), nullptr, 10));
            // Past the comma and space; after the last part this lands beyond the end and stops
            // the loop.
            from = end + 2;
        }
    }
    rd->r->kinds[rd->at++] = ReportLine::steps;
    return true;
}

// Both the stop line and the summary are optional, in this order, each behind an empty line. With
// neither, the report must end here.
bool read_sweep_end(Reader* rd) {
    ReportReading* r = rd->r;
    std::smatch m;
    std::vector<double> v;
    if (rd->is("") && rd->is(stop(), 1)) {
        r->kinds[rd->at++] = ReportLine::blank;
        if (!rd->take(stop(), &m, &v)) return false;
        r->stopped_at = (long)v[0];
    }
    if (rd->is("") && rd->is(summary_heading(), 1)) {
        r->kinds[rd->at++] = ReportLine::blank;
        r->summary = true;
        r->summary_heading = r->lines[rd->at];
        // Only the heading that counts the sizes has its marks on a line of their own; asking for
        // that line after the older heading would refuse a good report.
        const bool counted = r->summary_heading.find(" sizes, ") != std::string::npos;
        if (!rd->take(summary_heading(), &m) || (counted && !rd->take(summary_marks(), &m)) ||
            !rd->take(columns(), &m))
            return false;
        // Here m holds the groups of the column heading, the last line taken. Every row must agree
        // with it, and it decides whether a line of latency steps is required.
        r->latency = m[1].matched;
        while (rd->is(row())) {
            ReadRow w;
            w.line = rd->at;
            // The row is matched by hand and not through take(), because a rate may be "-", which
            // is no figure, and the size is padded to a width its form doesn't have.
            std::regex_match(r->lines[rd->at], m, row().pattern);
            w.size_column = m[1];
            w.marks = m[2];
            w.read_column = m[3];
            w.write_column = m[4];
            w.latency = m[5];
            if (m[5].matched != r->latency)
                return rd->fail(r->latency ? "a row of the summary short of the latency column"
                                           : "a row of the summary with a latency column that "
                                             "the heading doesn't name",
                                rd->at);
            w.bar = m[6];
            w.read = w.read_column.substr(w.read_column.find_first_not_of(' '));
            w.write = w.write_column.substr(w.write_column.find_first_not_of(' '));
            // The mark may take several bytes, so the bar's size is divided by the mark's: three
            // blocks in UTF-8 are 9 bytes of 3 each and count as 3.
            w.bar_marks = w.bar.empty() ? 0 : w.bar.size() / m[7].length();
            double value = 0;
            // Checked without its padding, as the form has no width; size_column keeps the text as
            // printed.
            if (!rd->figure(kKilobytes, w.size_column.substr(w.size_column.find_first_not_of(' ')),
                            &value))
                return false;
            w.kilobytes = (long)value;
            if ((w.read != "-" && !rd->figure(kRate, w.read, &value)) ||
                (w.write != "-" && !rd->figure(kRate, w.write, &value)))
                return false;
            // The row is added and the cursor moved only when all its figures have passed, so a
            // fault in it points at this line.
            r->kinds[rd->at++] = ReportLine::row;
            r->rows.push_back(w);
        }
        // A line out of a row's pattern just ends the loop above: as the first it is reported
        // here, later as a missing steps line.
        if (r->rows.empty()) return rd->expected(row().name);
        if (!read_steps_line(rd, "Read", &r->read_steps) ||
            !read_steps_line(rd, "Write", &r->write_steps) ||
            (r->latency && !read_steps_line(rd, "Latency", &r->latency_steps)))
            return false;
    }
    if (rd->more()) return rd->expected("the end of the report");
    return true;
}

}  // namespace

// Reads the fixed head of the report, then the tests, then the sweep's end, stopping at the first
// fault. What was read up to there is returned with it, so a caller must look at the fault before
// relying on the rest.
ReportReading read_report(const std::string& text) {
    ReportReading r;
    r.lines = lines_of(text);
    r.kinds.assign(r.lines.size(), ReportLine::none);
    Reader rd{&r};
    std::smatch m;
    std::vector<double> v;
    if (!rd.take(banner(), &m)) return r;
    r.version = m[1];
    // Any line that isn't empty directly after the banner is taken as the title, whatever it says;
    // without one, the empty line follows at once.
    if (rd.more() && !rd.is("")) {
        r.titled = true;
        r.title_line = r.lines[rd.at];
        r.kinds[rd.at++] = ReportLine::title_line;
    }
    if (!rd.text("", ReportLine::blank) || !rd.text(kDelayed, ReportLine::delayed)) return r;
    if (!rd.take(speed(), &m, &v)) return r;
    r.full_counts = (long)v[0];
    r.ticks_per_second = m.str(2).substr(m.str(2).find_first_not_of(' '));
    if (!rd.take(test_time(), &m, &v)) return r;
    r.test_time = (long)v[0];
    // The sweep's end is read only if the tests were, as otherwise the cursor stands at the fault
    // and not at the closing part.
    if (read_blocks(&rd)) read_sweep_end(&rd);
    return r;
}

std::string reading_fault(const ReportReading& r) {
    if (r.fault.empty()) return "";
    static const std::string none = "<end of output>";
    std::ostringstream s;
    // Lines count from 0 inside and from 1 in the message. A fault at the end of the report has no
    // line to quote, so a fixed text takes its place.
    s << "line " << r.fault_at + 1 << " \""
      << (r.fault_at < r.lines.size() ? r.lines[r.fault_at] : none) << "\": " << r.fault;
    return s.str();
}
