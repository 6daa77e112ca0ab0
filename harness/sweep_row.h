// One size of a sweep as its summary and its steps read it.
#pragma once

#include "measure.h"

// Sizes in the series up to SWEEP_LARGEST_KB: 1, 21 doublings and the 21 points between.
#define SWEEP_SIZES_MAX 43

// One size of a sweep: the area, and what each benchmark of the table gave at it.
struct sweep_row {
    uint32_t kilobytes;
    bench_result results[BENCHMARK_COUNT];
};
