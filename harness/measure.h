// Measures one benchmark through its descriptor and prints its report; walks the table.
#pragma once

#include "platform.h"  // integer_rate
#include "report.h"

// What the caller keeps of one benchmark of a walk.
struct bench_result {
    Boolean measured;    // FALSE when its bench_init failed; the rest only when measured:
    Boolean conflict;    // the report gave the conflict warning
    int16_t confidence;  // the report's figures
    double rate;
    integer_rate whole_rate;  // the rate truncated, for sums and comparisons in integer code
};

// Measures and reports one benchmark; what the report gave goes to result.
void measure_and_report(bench_ptr curr_bench, const run_context* ctx, Boolean* detail_rpt,
                        bench_result* result);

// Walks the table once, first to last: each benchmark after a look for a waiting key, which ends
// the walk there and stays in the buffer. Returns how many benchmarks it reached; results holds
// one entry per benchmark of the table.
int walk_benchmarks(const run_context* ctx, Boolean def_detail_rpt, bench_result* results);
