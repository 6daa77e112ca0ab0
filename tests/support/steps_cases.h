// One table of staircases for the sweep's steps, and the two lines the summary prints for each.
// The same source builds into the host tests and into a DOS test program, so that the steps as
// each target compiles them are held to one stored text.
#pragma once

#include "sweep.h"

#define STEPS_CASES 33

// The case's rows at the sizes of the series from 1 KB; returns how many.
int steps_case_rows(int index, sweep_row rows[SWEEP_SIZES_MAX]);

// For every case a line "case N: <what it shows>", then its steps lines as the summary prints
// them, through pf_printf.
void steps_cases_print(void);
