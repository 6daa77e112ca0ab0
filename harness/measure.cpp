// One benchmark: its four operations, the two samples of the tick in progress, the report; and
// the walk of the table.
#include "measure.h"

#include "arith.h"
#include "notes.h"
#include "platform.h"

void measure_and_report(bench_ptr curr_bench, const run_context* ctx, Boolean* detail_rpt,
                        bench_result* result) {
    result->measured = FALSE;
    if (!curr_bench->bench_init()) {
        pf_printf("Aborting: %s\n", curr_bench->bench_title);
        return;
    }
    pf_printf("\n%s\n", curr_bench->bench_title);

    // Each TIME_CLOCK follows the loop it times with nothing between, the same for both loops.
    // Every operation is fetched afresh: bench_init may have replaced bench_null. The platform
    // watches the machine from just before the first loop to just after the second TIME_CLOCK.
    bench_measure m;
    m.ticks_bench = ctx->ticks_to_run;  // the ticks to run; the ticks it ran, once it returns
    pf_machine_taken();                 // starts the span
    m.iter_count = curr_bench->bench_run(&m.ticks_bench);
    m.bench_counts = TIME_CLOCK();
    m.ticks_ohead = curr_bench->bench_null(m.iter_count);
    m.ohead_counts = TIME_CLOCK();
    // Where the platform can't tell (DOS), the verdict is never stored, nor read: no code at all.
    if (PF_SEES_MACHINE_TAKEN) m.machine_taken = pf_machine_taken() ? TRUE : FALSE;
    m.multiplier = curr_bench->bench_term();

    char text[1024];
    bench_figures f;
    bench_report(text, sizeof text, &m, ctx, curr_bench->bench_units, detail_rpt, &f);
    pf_printf("%s", text);
    if (loads_note_due(&m, &f, ctx->ticks_to_run)) note_loads_as_cheap();

    result->measured = TRUE;
    result->conflict = f.conflict;
    result->confidence = f.confidence;
    result->rate = f.rate;
    result->whole_rate = (integer_rate)ext_trunc_i64(ext_from_double(f.rate));
}

int walk_benchmarks(const run_context* ctx, Boolean def_detail_rpt, bench_result* results) {
    for (int i = 0; i < BENCHMARK_COUNT; i++) {
        Boolean detail_rpt = def_detail_rpt;
        if (pf_kbhit()) return i;
        measure_and_report(benchmarks[i], ctx, &detail_rpt, &results[i]);
    }
    return BENCHMARK_COUNT;
}
