// The arithmetic of one benchmark's results and the text of its report.
#pragma once

#include "bench_defs.h"
#include "platform.h"

// What the harness hands on to every benchmark.
struct run_context {
    int32_t full_counts;   // counts in one whole tick
    double ticks_per_sec;  // the harness's tick-rate figure
    int32_t ticks_to_run;  // whole ticks of every measuring loop
};

// What one benchmark's measurement gave, the counts as TIME_CLOCK returned them.
struct bench_measure {
    int32_t iter_count;
    int32_t ticks_bench;  // whole ticks of the measuring loop: ticks_to_run unless it ended early
    int32_t bench_counts;
    int32_t ticks_ohead;
    int32_t ohead_counts;
    double multiplier;
    Boolean machine_taken;  // the platform saw the machine taken from the program meanwhile
};

// Everything the report prints, worked out from a measurement.
struct bench_figures {
    Boolean conflict;      // a count above full_counts, or the machine taken: the warning
    Boolean meaningless;   // confidence below 5
    int32_t bench_counts;  // counts of the last tick that had passed
    int32_t ohead_counts;
    double bench_portion;
    double ohead_portion;
    double time_total;
    double time_ohead;
    double time_ran;
    int32_t ticks_ran;
    int32_t ran_counts;
    int16_t confidence;
    double rate;
    double microsecs;
};

void bench_compute(const bench_measure* m, const run_context* ctx, bench_figures* f);

// Writes the report that follows the title into out (always NUL-terminated) and raises
// *detail_rpt when the figures call for the detailed form; leaves the figures it printed in *f.
// Returns the text's length.
size_t bench_report(char* out, size_t size, const bench_measure* m, const run_context* ctx,
                    const char* units, Boolean* detail_rpt, bench_figures* f);

// The rates of the slowest and the fastest of several workers.
struct worker_spread {
    double slowest;
    double fastest;
};

#if PF_HAS_WORKERS
// The report of several workers' measurement as one: sum holds worker 0's measurement with the
// workers' iterations added up, f the figures it prints (see workers_figures), and the detailed
// form adds the line of spread. As bench_report, otherwise.
size_t workers_report(char* out, size_t size, const bench_measure* sum, const bench_figures* f,
                      const worker_spread* spread, const char* units, Boolean* detail_rpt);
#endif
