// Reads the output of a size sweep: the reports of every size, the line that stops the series
// early, and the summary, whose every line is held to the reports above it, with the steps of
// each curve under it.
#pragma once

#include <string>
#include <vector>

#include "report_check.h"

struct SweepExpect {
    ReportExpect report;         // banner, speed lines and one read and one write test per size
    std::string word;            // the overhead loop's word in the titles
    std::string title_extras;    // the titles' part from the Linux settings: ", 4 threads"
    std::vector<long> sizes;     // kilobytes of each size expected in full
    long stopped_at = -1;        // the largest area named by the stop line; -1: no stop line
    std::string bar_char = "#";  // empty: the bars don't show, as in DOSBox-X's console text
    bool key_ended = false;      // a key ended it: any number of the benchmarks, at least one
    std::string read_steps;      // what follows "Read steps: "; empty: any of the line's forms
    std::string write_steps;
};

// Empty when the output matches; otherwise the first fault. rows_seen is the summary's count.
std::string check_sweep(const std::string& out, const SweepExpect& expect,
                        size_t* rows_seen = nullptr);
