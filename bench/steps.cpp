// kestrel_steps: reads a sweep's report (Linux or DOS) and prints its summary as the program
// would, with the steps of each curve; with thresholds given, the steps found at each of them
// too. Takes the rows from the reports of the sizes, not from the summary, so any report will do.
//
//     kestrel_steps [PERCENT ...] < REPORT
#include <stdio.h>
#include <stdlib.h>

#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "captured_console.h"
#include "report_read.h"
#include "report_rows.h"

#include "sweep.h"
#include "sweep_steps.h"

namespace {


void print_steps(const std::vector<sweep_row>& rows, int16_t percent) {
    static const char* const names[BENCHMARK_COUNT] = {"Read", "Write"};
    for (int b = 0; b < BENCHMARK_COUNT; b++) {
        sweep_step steps[SWEEP_SIZES_MAX / 2];
        const int found = sweep_steps(rows.data(), (int)rows.size(), b, percent, steps);
        printf("At %d%%, %s steps: ", percent, names[b]);
        for (int i = 0; i < found; i++) {
            const unsigned long upper_kb = rows[steps[i].upper].kilobytes;
            if (steps[i].lower == steps[i].upper + 1) {
                printf("%safter %lu KB (%d%%)", i ? ", " : "", upper_kb, steps[i].percent);
            } else {
                printf("%sbetween %lu and %lu KB (%d%%)", i ? ", " : "", upper_kb,
                       (unsigned long)rows[steps[i].lower].kilobytes, steps[i].percent);
            }
        }
        printf("%s.\n", found < 0 ? "too few sizes to tell" : found == 0 ? "none found" : "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string text((std::istreambuf_iterator<char>(std::cin)),
                           std::istreambuf_iterator<char>());
    const ReportReading reading = read_report(text);
    if (!reading.fault.empty()) {
        fprintf(stderr, "kestrel_steps: not a report: %s\n", reading_fault(reading).c_str());
        return 1;
    }
    const std::vector<sweep_row> rows = sweep_rows_of(reading);
    if (rows.empty() || rows.size() > SWEEP_SIZES_MAX) {
        fprintf(stderr, "kestrel_steps: no sweep in the report\n");
        return 1;
    }
    sweep_summary(rows.data(), (int)rows.size());
    fputs(console.c_str() + 1, stdout);  // from the heading on
    for (int i = 1; i < argc; i++) print_steps(rows, (int16_t)atoi(argv[i]));
    return 0;
}
