// One benchmark: its four operations, the two samples of the tick in progress, the report.
#include "measure.h"

#include "platform.h"

void measure_and_report(bench_ptr curr_bench, const run_context* ctx, Boolean* detail_rpt) {
    if (!curr_bench->bench_init()) {
        pf_printf("Aborting: %s\n", curr_bench->bench_title);
        return;
    }
    pf_printf("\n%s\n", curr_bench->bench_title);

    // Each TIME_CLOCK follows the loop it times with nothing between, the same for both loops.
    // Every operation is fetched afresh: bench_init may have replaced bench_null. The platform
    // watches the machine from just before the first loop to just after the second TIME_CLOCK.
    bench_measure m;
    pf_machine_taken();  // starts the span
    m.iter_count = curr_bench->bench_run(ctx->ticks_to_run);
    m.bench_counts = TIME_CLOCK();
    m.ticks_ohead = curr_bench->bench_null(m.iter_count);
    m.ohead_counts = TIME_CLOCK();
    // Where the platform can't tell (DOS), the verdict is never stored, nor read: no code at all.
    if (PF_SEES_MACHINE_TAKEN) m.machine_taken = pf_machine_taken() ? TRUE : FALSE;
    m.multiplier = curr_bench->bench_term();

    char text[1024];
    bench_report(text, sizeof text, &m, ctx, curr_bench->bench_units, detail_rpt);
    pf_printf("%s", text);
}
