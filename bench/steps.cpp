// kestrel_steps: reads a sweep's report (Linux or DOS) and prints its summary as the program
// would, with the steps of each curve; with thresholds given, the steps found at each of them
// too. Takes the rows from the reports of the sizes, not from the summary, so any report will do.
//
//     kestrel_steps [PERCENT ...] < REPORT
#include <stdio.h>
#include <stdlib.h>

#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "captured_console.h"

#include "sweep.h"
#include "sweep_steps.h"

namespace {

std::vector<sweep_row> read_rows(std::istream& in) {
    const std::regex title("^Test of RAM memory (read|write) [a-z]+ \\((\\d+) kilobyte blocks");
    const std::regex rate("^Execution rate: ([0-9.]+) .*\\((-?\\d+)% confidence\\)");
    std::vector<sweep_row> rows;
    bench_result* current = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch m;
        if (std::regex_search(line, m, title)) {
            const uint32_t kb = (uint32_t)std::stoul(m[2]);
            if (rows.empty() || rows.back().kilobytes != kb) {
                rows.push_back(sweep_row{});
                rows.back().kilobytes = kb;
            }
            current = &rows.back().results[m[1] == "read" ? 0 : 1];
        } else if (current && line.find("conflict with the basic system speed") != line.npos) {
            current->conflict = TRUE;
        } else if (current && std::regex_search(line, m, rate)) {
            current->measured = TRUE;
            current->rate = std::stod(m[1]);
            current->whole_rate = (integer_rate)current->rate;
            current->confidence = (int16_t)std::stoi(m[2]);
            current = nullptr;
        }
    }
    return rows;
}

void print_steps(const std::vector<sweep_row>& rows, int16_t percent) {
    static const char* const names[BENCHMARK_COUNT] = {"Read", "Write"};
    for (int b = 0; b < BENCHMARK_COUNT; b++) {
        sweep_step steps[SWEEP_SIZES_MAX / 2];
        const int found = sweep_steps(rows.data(), (int)rows.size(), b, percent, steps);
        printf("At %d%%, %s steps: ", percent, names[b]);
        for (int i = 0; i < found; i++) {
            printf("%safter %lu KB (%d%%)", i ? ", " : "", (unsigned long)steps[i].kilobytes,
                   steps[i].percent);
        }
        printf("%s.\n", found < 0 ? "too few sizes to tell" : found == 0 ? "none found" : "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<sweep_row> rows = read_rows(std::cin);
    if (rows.empty() || rows.size() > SWEEP_SIZES_MAX) {
        fprintf(stderr, "kestrel_steps: no sweep in the report\n");
        return 1;
    }
    sweep_summary(rows.data(), (int)rows.size());
    fputs(console.c_str() + 1, stdout);  // from the heading on
    for (int i = 1; i < argc; i++) print_steps(rows, (int16_t)atoi(argv[i]));
    return 0;
}
