// The sweep's output: the reports per size, the stop line and the summary held to them.
#include "sweep_check.h"

#include <stdio.h>

#include <algorithm>

#include "report_read.h"
#include "run_program.h"

namespace {

std::string three_decimals(double rate) {
    char text[64];
    snprintf(text, sizeof text, "%.3f", rate);
    return text;
}

// The steps line of one curve as read: its form, sizes that the summary has, and "too few sizes
// to tell" exactly when fewer than four rows gave a rate without a conflict.
std::string check_steps_line(const ReportReading& reading, size_t at, const std::string& curve,
                             const std::string& expected, const std::vector<long>& sizes,
                             int usable) {
    const std::string& line = reading.lines[at];
    const std::string head = curve + " steps: ";
    if (line.compare(0, head.size(), head) != 0) return "expected \"" + head + "\": " + line;
    const ReadSteps& read = curve == "Read" ? reading.read_steps : reading.write_steps;
    if (reading.kinds[at] != ReportLine::steps || read.line != at)
        return "not a steps line: " + line;
    if (!expected.empty() && read.words != expected) return "expected " + expected + ": " + line;
    if ((read.words == "too few sizes to tell") != (usable < 4))
        return std::to_string(usable) + " usable rows: " + line;
    for (const std::pair<long, long>& step : read.steps) {
        if (std::find(sizes.begin(), sizes.end(), step.first) == sizes.end())
            return "a step at a size the sweep didn't reach: " + line;
        if (step.second < -100 || step.second > -1) return "a step's per cent: " + line;
    }
    return "";
}

// With the bars shown, a row's bar is of the platform's mark and nothing follows it; a console's
// text, which drops the marks, leaves only spaces after the rates.
bool bar_as_shown(const ReadRow& row, const std::string& line, const std::string& bar_char) {
    if (bar_char.empty()) return row.bar.empty();
    return line.back() != ' ' &&
           (row.bar.empty() || row.bar.compare(0, bar_char.size(), bar_char) == 0);
}

// The summary row read at that line, if the reader took the line as one.
const ReadRow* row_at(const ReportReading& reading, size_t at) {
    for (const ReadRow& row : reading.rows) {
        if (row.line == at) return &row;
    }
    return nullptr;
}

}  // namespace

std::string check_sweep(const std::string& out, const SweepExpect& e, size_t* rows_seen) {
    const std::string heading = "Sweep summary in KB/sec: ";
    std::vector<std::string> lines = split_lines(out);
    size_t summary = 0;
    while (summary < lines.size() && lines[summary].compare(0, heading.size(), heading) != 0)
        summary++;
    if (summary == lines.size()) return "no summary";
    if (summary == 0 || !lines[summary - 1].empty()) return "no empty line before the summary";
    size_t report_end = summary - 1;

    if (e.stopped_at >= 0) {
        const std::string stop = "The sweep stops here: no area above " +
                                 std::to_string(e.stopped_at) + " kilobytes can be allocated.";
        if (report_end < 2 || lines[report_end - 1] != stop || !lines[report_end - 2].empty())
            return "expected the stop line \"" + stop + "\" before the summary";
        report_end -= 2;
    }

    // A test that gave the conflict warning may have run again, up to three runs in all, each
    // report printed: of each test's runs, only the one whose figures the summary holds (the
    // clean last, or where all conflicted, the first) is held to the table below.
    const ReportReading reading = read_report(out);
    std::vector<bool> dropped(lines.size(), false);
    for (size_t i = 0; i < reading.benches.size();) {
        const ReadBench& b = reading.benches[i];
        size_t j = i + 1;
        while (j < reading.benches.size() && reading.benches[j].kilobytes == b.kilobytes &&
               reading.benches[j].kind == b.kind)
            j++;
        if (j - i > 3) return "more than three runs of one test at " + b.title;
        for (size_t k = i; k + 1 < j; k++) {
            if (!reading.benches[k].conflict) return "a clean run run again at " + b.title;
        }
        const size_t kept = reading.benches[j - 1].conflict ? i : j - 1;
        for (size_t k = i; k < j; k++) {
            if (k == kept) continue;
            // From the empty line before the title to the line before the next block's.
            for (size_t at = reading.benches[k].line - 1; at < reading.benches[k].end; at++)
                dropped[at] = true;
        }
        i = j;
    }

    // The reports before it, read as one run of the whole table at each size.
    std::string report_text;
    for (size_t i = 0; i < report_end; i++) {
        if (!dropped[i]) report_text += lines[i] + "\n";
    }
    ReportExpect r = e.report;
    r.benches.clear();
    for (long kb : e.sizes) add_memory_tests(&r, e.word, std::to_string(kb), e.title_extras);
    std::vector<BenchFigures> figures;
    std::string fault = check_report(report_text, r, &figures);
    if (e.key_ended) {
        // Ended early: the report is the expected one cut after some benchmark; find which.
        fault = "no benchmark before the key";
        for (size_t n = 1; n <= r.benches.size() && !fault.empty(); n++) {
            ReportExpect cut = r;
            cut.benches.resize(n);
            figures.clear();
            if (check_report(report_text, cut, &figures).empty()) fault.clear();
        }
    }
    if (!fault.empty()) return "reports: " + fault;

    // One line per size reached, in order, each giving the figures its reports printed: the size
    // in 7 columns, its two marks, each rate in 16, and the bar.
    if (summary + 2 >= lines.size() ||
        lines[summary + 1] !=
            "* marks a confidence below 100%, ! a conflict warning in every run." ||
        lines[summary + 2] != "     KB            read           write")
        return "expected the marks line and the column heading";
    const size_t first = summary + 3;
    if (lines.size() < first + 2) return "no steps lines under the summary";
    const size_t rows = lines.size() - first - 2;
    if (rows_seen) *rows_seen = rows;
    if (rows != (figures.size() + 1) / 2) {
        return "summary has " + std::to_string(rows) + " lines for " +
               std::to_string(figures.size()) + " reports";
    }
    size_t longest = 0;
    bool any_read_rate = false;  // a whole KB/s at least: a bar of 36 for the fastest
    int usable[2] = {0, 0};
    for (size_t i = 0; i < rows; i++) {
        const std::string& line = lines[first + i];
        if (line.size() > 80) return "over 80 columns: " + line;
        const ReadRow* row = row_at(reading, first + i);
        if (row == nullptr || !bar_as_shown(*row, line, e.bar_char))
            return "not a summary line: " + line;
        // The marks' two columns end the size's seven; each rate has 16, a space at least first.
        const size_t marks_pad = 2 - row->marks.size();
        if (row->size_column.size() != 7 || row->read_column.size() != marks_pad + 16 ||
            row->read_column.size() - row->read.size() < marks_pad + 1 ||
            row->write_column.size() != 16)
            return "out of its columns: " + line;
        if (row->kilobytes != e.sizes[i]) return "size out of order: " + line;
        const BenchFigures& read = figures[2 * i];
        if (read.rate >= 1) any_read_rate = true;
        const bool has_write = 2 * i + 1 < figures.size();
        const BenchFigures* write = has_write ? &figures[2 * i + 1] : nullptr;
        if (row->read != three_decimals(read.rate)) return "read rate differs: " + line;
        if (row->write != (has_write ? three_decimals(write->rate) : "-"))
            return "write rate differs: " + line;
        const bool low = read.confidence < 100 || (write && write->confidence < 100);
        const bool conflict = read.conflict || (write && write->conflict);
        const std::string marks = std::string(low ? "*" : "") + (conflict ? "!" : "");
        if (row->marks != marks) return "marks wrong: " + line;
        const size_t bar = e.bar_char.empty() ? 36 : row->bar.size() / e.bar_char.size();
        if (bar > 36) return "bar longer than 36: " + line;
        if (bar > longest) longest = bar;
        for (int b = 0; b < 2; b++) {
            const BenchFigures* f = b == 0 ? &read : write;
            if (f && !f->meaningless && !f->conflict && f->rate >= 1) usable[b]++;
        }
    }
    // A loaded machine can leave every read test meaningless, at 0.000: then no bar at all.
    if (any_read_rate ? longest != 36 : longest != 0) {
        return any_read_rate ? "no bar of 36 for the fastest read rate" : "a bar with no read rate";
    }
    size_t conflicted = 0;
    for (size_t i = 0; i < rows; i++) {
        const ReadRow* row = row_at(reading, first + i);
        if (row->marks.find('!') != std::string::npos) conflicted++;
    }
    const std::string counted = heading + std::to_string(rows) + " sizes, " +
                                std::to_string(conflicted) + " of them conflicted in all 3 runs.";
    if (lines[summary] != counted) return "expected \"" + counted + "\": " + lines[summary];
    std::vector<long> reached(e.sizes.begin(), e.sizes.begin() + (long)rows);
    fault = check_steps_line(reading, first + rows, "Read", e.read_steps, reached, usable[0]);
    if (fault.empty())
        fault =
            check_steps_line(reading, first + rows + 1, "Write", e.write_steps, reached, usable[1]);
    return fault;
}
