// Measures one benchmark through its descriptor and prints its report; walks the table.
#pragma once

#include "arith.h"
#include "notes.h"
#include "platform.h"  // integer_rate
#include "progress.h"
#include "report.h"

// What the caller keeps of one benchmark of a walk.
struct bench_result {
    Boolean measured;    // FALSE when its bench_init failed; the rest only when measured:
    Boolean conflict;    // the report gave the conflict warning
    int16_t confidence;  // the report's figures
    double rate;
    integer_rate whole_rate;  // the rate truncated, for sums and comparisons in integer code
};

// Nothing between a measurement's two loops: one worker measures alone.
static inline void nothing_between(void) {}

// The two loops of one measurement, with the platform's watch around them. Each TIME_CLOCK
// follows the loop it times with nothing between, the same for both loops. Every operation is
// fetched afresh: bench_init may have replaced bench_null. The platform watches the machine from
// just before the first loop to just after the second TIME_CLOCK. between runs after the first
// loop's TIME_CLOCK and before the overhead loop: where several workers measure together, their
// meeting, so that their overhead loops start together as well.
template <void (*between)(void) = nothing_between>
static inline void measure_loops(bench_ptr curr_bench, const run_context* ctx, bench_measure* m) {
    m->ticks_bench = ctx->ticks_to_run;  // the ticks to run; the ticks it ran, once it returns
    pf_machine_taken();                  // starts the span
    m->iter_count = curr_bench->bench_run(&m->ticks_bench);
    m->bench_counts = TIME_CLOCK();
    between();
    m->ticks_ohead = curr_bench->bench_null(m->iter_count);
    m->ohead_counts = TIME_CLOCK();
    // Where the platform can't tell (DOS), the verdict is never stored, nor read: no code at all.
    if (PF_SEES_MACHINE_TAKEN) m->machine_taken = pf_machine_taken() ? TRUE : FALSE;
    m->multiplier = curr_bench->bench_term();
}

// Prints a benchmark's report text, then the note on loads if its figures call for it (on Linux,
// else the one on overlapped twins), and keeps what the report gave in result.
static inline void report_figures(const bench_measure* m, const bench_figures* f,
                                  const run_context* ctx, const char* text, bench_result* result) {
    progress_wipe();
    pf_printf("%s", text);
    if (loads_note_due(m, f, ctx->ticks_to_run)) {
        note_loads_as_cheap();
    } else if (PF_NOTES_OVERLAPPED_TWINS && twins_note_due(f)) {
        note_twins_overlapped();
    }

    result->measured = TRUE;
    result->conflict = f->conflict;
    result->confidence = f->confidence;
    result->rate = f->rate;
    result->whole_rate = (integer_rate)ext_trunc_i64(ext_from_double(f->rate));
}

// How a run measures and reports each benchmark, as main picks it once: measure_and_report, or
// where several workers measure together, theirs (threads.h).
typedef void bench_measurer(bench_ptr curr_bench, const run_context* ctx, Boolean* detail_rpt,
                            bench_result* result);

// Measures and reports one benchmark on the calling thread alone; what the report gave goes to
// result.
void measure_and_report(bench_ptr curr_bench, const run_context* ctx, Boolean* detail_rpt,
                        bench_result* result);

// Walks the first count benchmarks of the table once, first to last, measuring each with measure
// (or alone, where it runs on one worker): each after a look for a waiting key, which ends the
// walk there and stays in the buffer. A benchmark whose report gave the conflict warning is
// measured again, up to tries runs in all, each report printed; its result is the first run
// without the warning, or where every run gave it, the first. Returns how many benchmarks it
// reached; results holds one entry per benchmark walked.
int walk_benchmarks(const run_context* ctx, bench_measurer* measure, Boolean def_detail_rpt,
                    bench_result* results, int count = BENCHMARK_COUNT, int16_t tries = 1);
