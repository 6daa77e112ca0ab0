// Measures one benchmark through its descriptor and prints its report.
#pragma once

#include "report.h"

void measure_and_report(bench_ptr curr_bench, const run_context* ctx, Boolean* detail_rpt);
