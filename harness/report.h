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

// The text of a report from its figures, into out (always NUL-terminated); raises *detail_rpt
// when the figures call for the detailed form. detail_line, where not null, is one more line of
// the detailed form, after the net time's. Returns the text's length.
PF_REGPARM size_t report_text(char* out, size_t size, const bench_measure* m,
                              const bench_figures* f, const char* units, Boolean* detail_rpt,
                              const char* detail_line);

// Works out the figures of m into *f and writes the report that follows the title, as
// report_text does.
static inline size_t bench_report(char* out, size_t size, const bench_measure* m,
                                  const run_context* ctx, const char* units, Boolean* detail_rpt,
                                  bench_figures* f) {
    bench_compute(m, ctx, f);
    return report_text(out, size, m, f, units, detail_rpt, nullptr);
}
