// The cache staircase: the table walked once for each area size of a series, then one summary
// line per size.
#pragma once

#include "measure.h"
#include "settings.h"
#include "sweep_row.h"
// A summary row: the size in 7 columns and its two marks; each rate column, a blank and up to
// 15 characters (below 10^11 KB/s); then two blanks and the bar of the read rate, within 79
// columns, so that the 80-column screen of DOS doesn't wrap it.
#define SWEEP_SIZE_COLUMNS 9
#define SWEEP_RATE_COLUMNS 16
#define SWEEP_ROW_COLUMNS 79
// Characters of the bar for the fastest read rate, beside the read and write columns.
#define SWEEP_BAR_WIDTH \
    (SWEEP_ROW_COLUMNS - SWEEP_SIZE_COLUMNS - BENCHMARK_COUNT * SWEEP_RATE_COLUMNS - 2)
// The column of a latency figure (nanoseconds a load), where a run measures one: after the write
// column, a blank and up to 9 characters under the heading "  latency"; the bar gives up as
// many characters to it.
#define SWEEP_LATENCY_COLUMNS 10
#define SWEEP_LATENCY_BAR_WIDTH (SWEEP_BAR_WIDTH - SWEEP_LATENCY_COLUMNS)
// How many times a sweep runs a test whose report gives the conflict warning, at most.
#define SWEEP_TRIES 3

// The series 1, 2, 3, 4, 6, 8, 12, ...: every doubling and the point half as far again between
// two of them, up to largest_kb (at most SWEEP_LARGEST_KB). Returns how many sizes it wrote.
PF_REGPARM int sweep_series(uint32_t largest_kb, uint32_t sizes[SWEEP_SIZES_MAX]);

// rate / fastest * width, rounded half up and held at width; 0 when fastest is not above 0.
PF_REGPARM int16_t sweep_bar_length(integer_rate rate, integer_rate fastest, int16_t width);

// Prints the summary of count rows: a heading that names the unit and how many sizes stayed
// conflicted through every run, then per row the size (marked "*" when a benchmark's confidence
// was below 100 %, then "!" when one gave the conflict warning), each benchmark's rate or "-"
// where it gave none, and a bar of the read rate against the fastest read rate; then the steps
// of each curve.
// With latency, the rows hold the latency test's figures too: a column of nanoseconds a load
// after the write column, a bar narrower by as much, and a line of its steps up.
PF_REGPARM void sweep_summary(const sweep_row* rows, int count, Boolean latency = FALSE);

// Runs the sweep up to largest_kb, each of the table's first bench_count benchmarks (the
// latency test's too where it is among them) measured with measure over `areas` test areas
// at once: the table at each size that the areas can still be allocated for, each test up to
// SWEEP_TRIES times while it gives the conflict warning, until a key ends it; then the summary
// of the sizes it reached.
PF_REGPARM void run_sweep(const run_context* ctx, bench_measurer* measure, uint16_t areas,
                          Boolean def_detail_rpt, uint32_t largest_kb,
                          int bench_count = BENCHMARK_COUNT);
