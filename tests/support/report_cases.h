// One table of measurements for the report, as a benchmark and the calibration would hand them
// over, and the report text of each. The same source builds into the host tests and into a DOS
// test program, so that every target is held to one stored text.
#pragma once

#include "report.h"

struct report_case {
    uint16_t tick_scale;  // the settings the run context is derived from
    int16_t test_time;
    int32_t full_counts;
    int32_t iter_count;  // what the loops and TIME_CLOCK gave
    int32_t bench_counts;
    int32_t ticks_ohead;
    int32_t ohead_counts;
    int32_t kilobytes;        // what bench_term gave, per iteration
    Boolean detail;           // BMK_DETAIL
    int32_t ticks_short = 0;  // ticks_to_run less the ticks that a loop ending at its limit ran
};

// Chosen cases first, then generated ones, each from its index alone, then chosen ones of the
// measuring loop's iteration limit.
#define REPORT_CASES_CHOSEN 24
#define REPORT_CASES_GENERATED 216
#define REPORT_CASES_LIMIT 6
#define REPORT_CASES (REPORT_CASES_CHOSEN + REPORT_CASES_GENERATED + REPORT_CASES_LIMIT)

void report_case_get(int index, report_case* c);
// The measurement and the run context as the harness builds them from the case.
void report_case_inputs(const report_case* c, bench_measure* m, run_context* ctx);
// A line naming the case, then its report; returns the length. The text ends in "\n".
size_t report_case_text(int index, char* out, size_t size);
