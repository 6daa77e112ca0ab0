// The arithmetic of one benchmark's results, in extended precision, and its report text.
#include "report.h"

#include "arith.h"
#include "platform.h"

// Every formula below runs in extended precision and is narrowed to double exactly where a
// result is stored, as ext_to_double says.
static ext80 ext(double value) { return ext_from_double(value); }
static ext80 ext(int32_t value) { return ext_from_i32(value); }

// Passed part of a tick as a fraction; with no calibrated counts there is none to resolve.
static double portion(int32_t counts, int32_t full_counts) {
    if (full_counts == 0) return 0.0;
    return ext_to_double(ext_div(ext(counts), ext(full_counts)));
}

// (whole_ticks + portion_of_tick) / ticks_per_sec: seconds.
static double loop_time(int32_t whole_ticks, double portion_of_tick, double ticks_per_sec) {
    return ext_to_double(
        ext_div(ext_add(ext(whole_ticks), ext(portion_of_tick)), ext(ticks_per_sec)));
}

void bench_compute(const bench_measure* m, const run_context* ctx, bench_figures* f) {
    const int32_t full_counts = ctx->full_counts;
    const double ticks_per_sec = ctx->ticks_per_sec;

    f->conflict = (m->bench_counts > full_counts || m->ohead_counts > full_counts) ? TRUE : FALSE;
    // The platform may see the machine taken away where no count shows it.
    if (PF_SEES_MACHINE_TAKEN && m->machine_taken) f->conflict = TRUE;

    f->bench_counts = wrap_sub(full_counts, m->bench_counts);
    f->ohead_counts = wrap_sub(full_counts, m->ohead_counts);
    f->bench_portion = portion(f->bench_counts, full_counts);
    f->ohead_portion = portion(f->ohead_counts, full_counts);

    f->time_total = loop_time(m->ticks_bench, f->bench_portion, ticks_per_sec);
    f->time_ohead = loop_time(m->ticks_ohead, f->ohead_portion, ticks_per_sec);
    f->time_ran = ext_to_double(ext_sub(ext(f->time_total), ext(f->time_ohead)));

    // Both formulas take the product from the stored time_ran, unnarrowed: one value serves.
    const ext80 net_ticks = ext_mul(ext(f->time_ran), ext(ticks_per_sec));
    f->ticks_ran = real_to_int32(net_ticks);
    f->ran_counts = real_to_int32(ext_mul(ext_sub(net_ticks, ext(f->ticks_ran)), ext(full_counts)));

    if (f->ticks_ran > 100) {
        f->confidence = 100;
    } else if (f->ticks_ran < 0) {
        f->confidence = 0;
    } else {
        f->confidence = (int16_t)f->ticks_ran;
    }

    f->meaningless = (f->confidence < 5) ? TRUE : FALSE;
    f->rate = 0.0;
    f->microsecs = 0.0;
    if (!f->meaningless) {
        f->rate = ext_to_double(
            ext_div(ext_mul(ext(m->iter_count), ext(m->multiplier)), ext(f->time_ran)));
        // No work per iteration (an area under one kilobyte) leaves no time per unit to show.
        if (ext_compare(ext(f->rate), ext(0)) != 0) {
            f->microsecs = ext_to_double(ext_div(ext(1000000), ext(f->rate)));
        }
    }
}

// Appends to a bounded text; once full, further text is dropped.
struct text_out {
    char* data;
    size_t size;
    size_t len;
};

static void put(text_out* t, int written) {
    if (written < 0) return;
    t->len += (size_t)written;
    if (t->len >= t->size) t->len = t->size - 1;
}

size_t report_text(char* out, size_t size, const bench_measure* m, const bench_figures* f,
                   const char* units, Boolean* detail_rpt, const char* detail_line) {
    if (size == 0) return 0;
    out[0] = '\0';
    text_out t = {out, size, 0};

    if (f->conflict) {
        *detail_rpt = TRUE;
        put(&t, pf_snprintf(t.data + t.len, t.size - t.len,
                            "\n"
                            "Subsequent measurements conflict with the basic system speed.\n"
                            "Your system is probably running something in the background.\n"
                            "Please try again when things have quieted down.\n"
                            "So don't take the following results too seriously.\n"
                            "\n"));
    }
    if (f->meaningless) {
        *detail_rpt = TRUE;
        put(&t, pf_snprintf(t.data + t.len, t.size - t.len,
                            "Overhead accounted for too much time.\n"
                            "The results of this benchmark are meaningless.\n"));
    }
    if (*detail_rpt) {
        put(&t, pf_snprintf(t.data + t.len, t.size - t.len,
                            "%9ld iterations in %6.3f seconds (%3ld ticks; %ld counts).\n",
                            (long)m->iter_count, f->time_total, (long)m->ticks_bench,
                            (long)f->bench_counts));
        put(&t, pf_snprintf(t.data + t.len, t.size - t.len,
                            "Overhead accounted for  %6.3f seconds (%3ld ticks; %ld counts).\n",
                            f->time_ohead, (long)m->ticks_ohead, (long)f->ohead_counts));
        put(&t, pf_snprintf(t.data + t.len, t.size - t.len,
                            "Benchmark accounted for %6.3f seconds (%3ld ticks; %ld counts).\n",
                            f->time_ran, (long)f->ticks_ran, (long)f->ran_counts));
        if (detail_line != nullptr) {
            put(&t, pf_snprintf(t.data + t.len, t.size - t.len, "%s", detail_line));
        }
    } else {
        put(&t,
            pf_snprintf(t.data + t.len, t.size - t.len, "Test ran %ld times in %0.2f seconds.\n",
                        (long)m->iter_count, f->time_ran));
    }
    put(&t, pf_snprintf(t.data + t.len, t.size - t.len,
                        "Execution rate: %0.3f %ss/sec; %0.3f " PF_MICRO_SIGN "sec/%s ", f->rate,
                        units, f->microsecs, units));
    put(&t, pf_snprintf(t.data + t.len, t.size - t.len, "(%d%% confidence)\n", f->confidence));
    return t.len;
}
