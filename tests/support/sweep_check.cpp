// The sweep's output: the reports per size, the stop line and the summary held to them.
#include "sweep_check.h"

#include <stdio.h>

#include <regex>

#include "run_program.h"

namespace {

std::string three_decimals(double rate) {
    char text[64];
    snprintf(text, sizeof text, "%.3f", rate);
    return text;
}

}  // namespace

std::string check_sweep(const std::string& out, const SweepExpect& e, size_t* rows_seen) {
    const std::string heading = "Sweep summary in KB/sec; * marks a confidence below 100%.";
    std::vector<std::string> lines = split_lines(out);
    size_t summary = 0;
    while (summary < lines.size() && lines[summary] != heading) summary++;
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

    // The reports before it, read as one run of the whole table at each size.
    std::string report_text;
    for (size_t i = 0; i < report_end; i++) report_text += lines[i] + "\n";
    ReportExpect r = e.report;
    r.benches.clear();
    for (long kb : e.sizes) add_memory_tests(&r, e.word, std::to_string(kb));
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

    // One line per size reached, in order, each giving the figures its reports printed.
    const std::string bars = e.bar_char.empty() ? "( *()())" : "(  ((" + e.bar_char + ")+))?";
    const std::regex row("^ {0,7}(\\d+)([ *]) +(-|\\d+\\.\\d{3}) +(-|\\d+\\.\\d{3})" + bars + "$");
    if (summary + 1 >= lines.size() ||
        lines[summary + 1] != "      KB           read         write")
        return "expected the column heading";
    const size_t first = summary + 2;
    const size_t rows = lines.size() - first;
    if (rows_seen) *rows_seen = rows;
    if (rows != (figures.size() + 1) / 2) {
        return "summary has " + std::to_string(rows) + " lines for " +
               std::to_string(figures.size()) + " reports";
    }
    size_t longest = 0;
    bool any_read_rate = false;  // a whole KB/s at least: a bar of 40 for the fastest
    for (size_t i = 0; i < rows; i++) {
        const std::string& line = lines[first + i];
        std::smatch m;
        if (line.size() > 80) return "over 80 columns: " + line;
        if (!std::regex_match(line, m, row)) return "not a summary line: " + line;
        if (std::stol(m[1]) != e.sizes[i]) return "size out of order: " + line;
        const BenchFigures& read = figures[2 * i];
        if (read.rate >= 1) any_read_rate = true;
        const bool has_write = 2 * i + 1 < figures.size();
        if (m[3] != three_decimals(read.rate)) return "read rate differs: " + line;
        if (m[4] != (has_write ? three_decimals(figures[2 * i + 1].rate) : "-"))
            return "write rate differs: " + line;
        const bool low =
            read.confidence < 100 || (has_write && figures[2 * i + 1].confidence < 100);
        if ((m[2] == "*") != low) return "confidence mark wrong: " + line;
        const size_t bar = e.bar_char.empty() ? 40 : m[6].length() / e.bar_char.size();
        if (bar > 40) return "bar longer than 40: " + line;
        if (bar > longest) longest = bar;
    }
    // A loaded machine can leave every read test meaningless, at 0.000: then no bar at all.
    if (any_read_rate ? longest != 40 : longest != 0) {
        return any_read_rate ? "no bar of 40 for the fastest read rate" : "a bar with no read rate";
    }
    return "";
}
