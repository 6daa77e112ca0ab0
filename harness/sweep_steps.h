// The levels of a sweep: where the read curve, and apart from it the write curve, falls from one
// plateau to a lower one.
#pragma once

#include "sweep_row.h"
#include "sweep_steps_defs.h"

// What sweep_steps returns when a curve has too few usable sizes for any step: a step needs two
// on each side.
#define SWEEP_STEPS_TOO_FEW (-1)

// A step: the rows of the upper plateau's largest size and of the lower plateau's smallest,
// lower beyond upper + 1 where sizes between them went uncounted; and (lower median - upper
// median) / upper median in whole per cent, rounded half away from zero; always negative.
struct sweep_step {
    uint8_t upper, lower;
    int16_t percent;
};

// The steps of benchmark `which` over count rows (in size order, at most SWEEP_SIZES_MAX), at
// most SWEEP_SIZES_MAX / 2 of them. Only rows where that benchmark gave a meaningful rate
// without a conflict count. A plateau is a maximal run of those rows, taken from the smallest
// size up, within threshold_percent (below 100) of its median; a run of one row is a stray and
// takes part in no step. A step is a plateau followed by one whose median is lower by more than
// threshold_percent and by more than the spread (max - min) of either plateau's rates, with at
// most two sizes between them that didn't count (strays, conflicts, no rate); a fall across
// more sizes than that is not named. Returns how many steps it wrote, or SWEEP_STEPS_TOO_FEW when
// fewer than four rows count. Integer code only.
int sweep_steps(const sweep_row* rows, int count, int which, int16_t threshold_percent,
                sweep_step steps[SWEEP_SIZES_MAX / 2]);

// Prints "Read steps: ..." and "Write steps: ..." for count rows, one line each, from the steps
// sweep_steps finds. Both targets' builds are held to tests/fixtures/steps_cases.txt.
// With latency, a third line: "Latency steps: ...", where the latency test's rate falls, each
// step as the rise of the nanoseconds a load.
PF_REGPARM void sweep_steps_lines(const sweep_row* rows, int count, Boolean latency = FALSE);
