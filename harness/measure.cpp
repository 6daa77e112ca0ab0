// One benchmark measured by the calling thread alone: its four operations, the two samples of the
// tick in progress, the report; and the walk of the table.
#include "measure.h"

#include "platform.h"
#include "progress.h"

void measure_and_report(bench_ptr curr_bench, const run_context* ctx, Boolean* detail_rpt,
                        bench_result* result) {
    result->measured = FALSE;
    if (!curr_bench->bench_init()) {
        pf_printf("Aborting: %s\n", curr_bench->bench_title);
        return;
    }
    pf_printf("\n%s\n", curr_bench->bench_title);
    progress_show();

    bench_measure m;
    measure_loops(curr_bench, ctx, &m);

    char text[1024];
    bench_figures f;
    bench_report(text, sizeof text, &m, ctx, curr_bench->bench_units, detail_rpt, &f);
    report_figures(&m, &f, ctx, text, result);
}

int walk_benchmarks(const run_context* ctx, bench_measurer* measure, Boolean def_detail_rpt,
                    bench_result* results, int count, int16_t tries) {
    for (int i = 0; i < count; i++) {
        bench_measurer* const by =
            PF_HAS_WORKERS && benchmark_one_worker[i] ? measure_and_report : measure;
        for (int16_t run = 0; run < tries; run++) {
            if (pf_kbhit()) return run > 0 ? i + 1 : i;
            if (run > 0) progress.total++;  // one more test than planned
            Boolean detail_rpt = def_detail_rpt;
            bench_result r;
            by(benchmarks[i], ctx, &detail_rpt, &r);
            progress.done++;
            const Boolean clean = r.measured && !r.conflict ? TRUE : FALSE;
            if (run == 0 || clean) results[i] = r;
            if (clean || !r.measured) break;
        }
    }
    return count;
}
