// One size of a sweep as its summary and its steps read it.
#pragma once

#include "measure.h"

// Sizes in the series at most: up to SWEEP_LARGEST_KB (1, 21 doublings and the 21 points
// between), or as many as reach past the largest area the platform can give.
#define SWEEP_SIZES_MAX PF_SWEEP_SIZES

// What the latency test gave at a size, where the run measures it, in as few bytes as the
// summary needs (under DOS every row is in the program's memory): its rate truncated, 0 where
// it gave none, and the row's marks for it (SWEEP_MARK_*).
struct sweep_latency {
    integer_rate whole_rate;
    uint8_t marks;
};
#define SWEEP_MARK_LOW 1       // a confidence below 100 %
#define SWEEP_MARK_CONFLICT 2  // the conflict warning

// One size of a sweep: the area, what each benchmark of the table gave at it, and the latency
// test's figure.
struct sweep_row {
    uint32_t kilobytes;
    bench_result results[BENCHMARK_COUNT];
    sweep_latency latency;
};
#define SWEEP_LATENCY BENCHMARK_COUNT  // the latency test's curve among a sweep's steps
