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
    // Every operation is fetched afresh: bench_init may have replaced bench_null.
    bench_measure m;
    m.iter_count = curr_bench->bench_run(ctx->ticks_to_run);
    m.bench_counts = TIME_CLOCK();
    m.ticks_ohead = curr_bench->bench_null(m.iter_count);
    m.ohead_counts = TIME_CLOCK();
    m.multiplier = curr_bench->bench_term();

    char text[1024];
    bench_report(text, sizeof text, &m, ctx, curr_bench->bench_units, detail_rpt);
    pf_printf("%s", text);
}
