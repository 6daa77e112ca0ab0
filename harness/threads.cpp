// Several cores at once: the BMK_THREADS setting, the workers' measurement of one benchmark and
// the sum of their figures.
#include "threads.h"

#include "arith.h"
#include "calibrate.h"
#include "platform.h"
#include "note_lines.h"
#include "setting_table.h"

uint16_t worker_count = 1;

uint16_t threads_setting(uint32_t raw, const char* typed, int cpus, char* refusal, size_t size) {
    if (size > 0) refusal[0] = '\0';
    char digits[12];
    if (typed == nullptr) {
        pf_snprintf(digits, sizeof digits, "%lu", (unsigned long)raw);
        typed = digits;
    }
    const uint32_t count = raw == 0 ? 1 : raw;
    if (count > THREADS_MAX) {
        pf_snprintf(refusal, size, PF_SAY_PREFIX "BMK_THREADS=%s asks for more than %d threads.",
                    typed, THREADS_MAX);
        note_lines(refusal, size);
        return 0;
    }
    if (cpus < 1) cpus = 1;  // a system that won't say still runs the program somewhere
    if (count > (uint32_t)cpus) {
        pf_snprintf(refusal, size,
                    PF_SAY_PREFIX
                    "BMK_THREADS=%s asks for more threads than the %d CPU%s this process may "
                    "run on.",
                    typed, cpus, cpus == 1 ? "" : "s");
        note_lines(refusal, size);
        return 0;
    }
    return (uint16_t)count;
}

bool threads_refused(void) {
    char refusal[200], typed[SETTING_TYPED_SIZE];
    const uint32_t raw = setting_raw(SETTING_THREADS);
    setting_as_typed(typed, sizeof typed, SETTING_THREADS, raw);
    const uint16_t count = threads_setting(raw, typed, pf_cpu_count(), refusal, sizeof refusal);
    if (count == 0) {
        pf_say(refusal);
        return true;
    }
    worker_count = count;
    return false;
}

void workers_figures(const bench_measure* m, int count, const run_context* ctx, bench_measure* sum,
                     bench_figures* f, worker_spread* spread) {
    *sum = m[0];
    int64_t iterations = 0;
    ext80 rate = ext_from_i32(0);
    for (int i = 0; i < count; i++) {
        bench_figures one;
        bench_compute(&m[i], ctx, &one);
        if (i == 0) *f = one;  // worker 0's, where the others' don't change them
        iterations += m[i].iter_count;
        rate = ext_add(rate, ext_from_double(one.rate));
        if (one.conflict) f->conflict = TRUE;
        if (one.confidence < f->confidence) f->confidence = one.confidence;
        if (i == 0 || one.rate < spread->slowest) spread->slowest = one.rate;
        if (i == 0 || one.rate > spread->fastest) spread->fastest = one.rate;
    }
    sum->iter_count = iterations > 2147483647 ? 2147483647 : (int32_t)iterations;
    f->meaningless = f->confidence < 5 ? TRUE : FALSE;
    f->rate = 0.0;
    f->microsecs = 0.0;
    if (!f->meaningless) {
        f->rate = ext_to_double(rate);
        if (ext_compare(rate, ext_from_i32(0)) != 0) {
            f->microsecs = ext_to_double(ext_div(ext_from_i32(1000000), rate));
        }
    }
}

size_t workers_report(char* out, size_t size, const bench_measure* sum, const bench_figures* f,
                      const worker_spread* spread, const char* units, Boolean* detail_rpt) {
    char line[96];
    pf_snprintf(line, sizeof line, "Threads: slowest %0.3f, fastest %0.3f %ss/sec.\n",
                spread->slowest, spread->fastest, units);
    return report_text(out, size, sum, f, units, detail_rpt, line);
}

// The run in progress, for its workers: set before it starts, read-only while it lasts.
static int32_t run_delay_time;
static bench_ptr run_bench;
static const run_context* run_ctx;
// What each worker leaves, written by itself alone.
static int32_t worker_full_counts[THREADS_MAX];
static Boolean worker_ready[THREADS_MAX];
static bench_measure worker_measure[THREADS_MAX];

static void calibrate_worker(int worker) {
    pf_workers_meet();
    worker_full_counts[worker] = full_counts_until(run_delay_time);
}

int32_t calibrate_workers(int32_t delay_time) {
    run_delay_time = delay_time;
    pf_run_workers(worker_count, calibrate_worker);
    int32_t full_counts = 0;
    for (int i = 0; i < worker_count; i++) {
        if (worker_full_counts[i] > full_counts) full_counts = worker_full_counts[i];
    }
    return full_counts;
}
// Written only in a worker's turn to initialise, read by all after the meeting that ends it.
static Boolean init_failed;

static void bench_worker(int worker) {
    // One after another, worker 0 first: each bench_init writes the descriptor's title and
    // overhead loop, and one that fails prints why. After a failure no one else tries.
    for (int turn = 0; turn < worker_count; turn++) {
        if (turn == worker) {
            worker_ready[worker] = init_failed ? FALSE : run_bench->bench_init();
            if (!worker_ready[worker]) init_failed = TRUE;
        }
        pf_workers_meet();
    }
    if (init_failed) {
        if (worker_ready[worker]) run_bench->bench_term();
        return;
    }
    if (worker == 0) {
        pf_printf("\n%s\n", run_bench->bench_title);
        progress_show();
    }
    pf_workers_meet();  // every area in place and the title out: the loops start together
    bench_measure m;
    measure_loops<pf_workers_meet>(run_bench, run_ctx, &m);
    worker_measure[worker] = m;
}

void measure_workers(bench_ptr curr_bench, const run_context* ctx, Boolean* detail_rpt,
                     bench_result* result) {
    run_bench = curr_bench;
    run_ctx = ctx;
    init_failed = FALSE;
    pf_run_workers(worker_count, bench_worker);
    if (init_failed) {
        pf_printf("Aborting: %s\n", curr_bench->bench_title);
        return;
    }
    bench_measure sum;
    bench_figures f;
    worker_spread spread;
    workers_figures(worker_measure, worker_count, ctx, &sum, &f, &spread);
    char text[1024];
    workers_report(text, sizeof text, &sum, &f, &spread, curr_bench->bench_units, detail_rpt);
    report_figures(&sum, &f, ctx, text, result);
}
