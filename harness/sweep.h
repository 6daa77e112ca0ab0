// The cache staircase: the table walked once for each area size of a series, then one summary
// line per size.
#pragma once

#include "measure.h"
#include "settings.h"
#include "sweep_row.h"
// Characters of the summary's bar for the fastest read rate: what is left of 80 columns beside
// the size, its marks and two rates of up to 15 characters (below 10^11 KB/s).
#define SWEEP_BAR_WIDTH 36

// The series 1, 2, 3, 4, 6, 8, 12, ...: every doubling and the point half as far again between
// two of them, up to largest_kb (at most SWEEP_LARGEST_KB). Returns how many sizes it wrote.
PF_REGPARM int sweep_series(uint32_t largest_kb, uint32_t sizes[SWEEP_SIZES_MAX]);

// rate / fastest * SWEEP_BAR_WIDTH, rounded half up and held at SWEEP_BAR_WIDTH; 0 when
// fastest is not above 0.
PF_REGPARM int16_t sweep_bar_length(integer_rate rate, integer_rate fastest);

// Prints the summary of count rows: a heading, then per row the size (marked "*" when a
// benchmark's confidence was below 100 %, then "!" when one gave the conflict warning), each
// benchmark's rate or "-" where it gave none, and a bar of the read rate against the fastest
// read rate; then the steps of each curve.
PF_REGPARM void sweep_summary(const sweep_row* rows, int count);

// Runs the sweep up to largest_kb, each benchmark measured with measure over `areas` test areas
// at once: the table at each size that the areas can still be allocated for, until a key ends
// it; then the summary of the sizes it reached.
PF_REGPARM void run_sweep(const run_context* ctx, bench_measurer* measure, uint16_t areas,
                          Boolean def_detail_rpt, uint32_t largest_kb);
