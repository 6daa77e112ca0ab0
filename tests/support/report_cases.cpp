// The report's table of measurements. Plain 32-bit integer code: it also runs as DOS code.
#include "report_cases.h"

#include "ext80.h"
#include "platform.h"
#include "settings.h"

namespace {

// scale, time, full, iterations, bench counts, overhead ticks, overhead counts, KB, detail
const report_case chosen[REPORT_CASES_CHOSEN] = {
    // The defaults on a fast machine, and on a slow one.
    {1, 10, 88242470, 4640403, 41880000, 8, 6012345, 64, FALSE},
    {1, 10, 4801, 1310, 2400, 50, 4800, 64, TRUE},
    // The net time lies within a rounding of a whole tick: the stored, narrowed time_ran decides
    // between "n ticks; 0 counts" and "n - 1 ticks; full_counts - 1 counts".
    {2, 17, 1132243, 90000, 702439, 90, 702439, 64, TRUE},
    {1, 12, 1896930, 20000, 32796, 22, 32796, 64, TRUE},
    {20, 15, 208363, 500000, 67983, 3626, 67983, 16, TRUE},
    {3, 10, 1969878, 80000, 530575, 307, 530575, 64, TRUE},
    {1000, 18, 101636, 123456, 66392, 233101, 66392, 64, TRUE},
    {32768, 9, 20059, 7777777, 2825, 3027416, 2825, 1, TRUE},
    // One count either way, had the narrowed values been left wide.
    {1, 15, 1741451, 4000, 1056558, 164, 735017, 64, TRUE},
    {2, 24, 309003, 99999, 7812, 417, 42552, 32, TRUE},
    {32768, 11, 1070578, 3000000, 796247, 2295034, 936055, 2, TRUE},
    // A count equal to full_counts, and one above it from either loop.
    {1, 10, 1000, 1000, 1000, 16, 1000, 64, FALSE},
    {1, 10, 1000, 1000, 1001, 16, 750, 64, FALSE},
    {1, 10, 1000, 1000, 500, 16, 1001, 64, FALSE},
    // Net times of 101, 100, 5 and 4 ticks, and below zero.
    {1, 6, 5000, 99, 5000, 8, 5000, 64, FALSE},
    {1, 6, 5000, 99, 5000, 9, 5000, 64, FALSE},
    {1, 1, 5000, 99, 5000, 13, 5000, 64, FALSE},
    {1, 1, 5000, 99, 5000, 14, 5000, 64, FALSE},
    {1, 1, 1000, 10, 1000, 18, 250, 64, FALSE},
    // Both warnings at once; no calibrated counts; an area of no whole kilobyte.
    {1, 1, 1000, 10, 1001, 17, 1000, 64, FALSE},
    {32768, 1, 0, 1000, 0, 16, 0, 64, FALSE},
    {1, 10, 1000, 1000, 500, 16, 750, 0, FALSE},
    // The longest run: ticks held at 2147483647, against a wrapped overhead count; and a huge area.
    {32768, 32767, 1000, 1000, 1000, -2147483647, 1000, 64, TRUE},
    {1, 10, 123457, 7, 1000, 3, 99999, 4194303, FALSE},
};

// Counts at the iteration limit, 2147483647, or just below it, from this kind of machine: a
// loop that ended there, and the ticks it ran; scale, time, full, iterations, bench counts,
// overhead ticks, overhead counts, KB, detail, ticks short of ticks_to_run.
const report_case at_limit[REPORT_CASES_LIMIT] = {
    // 1 KB blocks for 45 s: the limit after 630 of 819 ticks.
    {1, 45, 217790794, 2147483647, 123456789, 52, 98765432, 1, TRUE, 189},
    // No whole kilobyte: 0.000, never -0.000, for the rate and the microseconds.
    {1, 10, 217790794, 2147483647, 50000000, 4, 150000000, 0, FALSE, 173},
    // A limit reached within the first tick.
    {1, 1, 183062, 1000, 182000, 0, 182100, 64, TRUE, 18},
    // One below the limit: the loop ran its whole time.
    {20, 10, 10000000, 2147483646, 5000000, 1000, 5000000, 1, TRUE, 0},
    // Rates past 2^32 kilobytes a second.
    {1, 10, 1000, 2147483647, 500, 3, 500, 4194303, FALSE, 100},
    // The longest run there is, held at 2147483647 ticks, ending early.
    {32768, 32767, 1000, 2147483647, 1000, 140000000, 1000, 64, TRUE, 2000000000},
};

const uint16_t scales[] = {1, 2, 3, 20, 1000, 32768};

// xorshift32: a fixed sequence that the 386 and every host compute alike.
uint32_t next(uint32_t* state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

// Measurements of the kind a run gives, within each loop's range; now and then the two loops end
// at the same point of a tick, which makes the net time a whole number of ticks.
void generated(int index, report_case* c) {
    uint32_t state = 2654435761u * (uint32_t)(index + 1);
    next(&state);
    c->tick_scale = scales[next(&state) % 6];
    c->test_time = (int16_t)(1 + next(&state) % 30);
    c->full_counts = (int32_t)(1 + next(&state) % 2000000);
    const int32_t ticks_to_run = seconds_to_ticks(c->test_time, ticks_per_second(c->tick_scale));
    c->iter_count = (int32_t)(next(&state) % 100000000);
    c->bench_counts = (int32_t)(next(&state) % (uint32_t)(c->full_counts + 1));
    c->ticks_ohead = (int32_t)(next(&state) % (uint32_t)(ticks_to_run + 1));
    c->ohead_counts = (next(&state) & 3) == 0
                          ? c->bench_counts
                          : (int32_t)(next(&state) % (uint32_t)(c->full_counts + 1));
    c->kilobytes = (int32_t)(1 + next(&state) % 600);
    c->detail = (next(&state) & 1) != 0 ? TRUE : FALSE;
    c->ticks_short = 0;
}

}  // namespace

void report_case_get(int index, report_case* c) {
    if (index < REPORT_CASES_CHOSEN) {
        *c = chosen[index];
    } else if (index < REPORT_CASES_CHOSEN + REPORT_CASES_GENERATED) {
        generated(index, c);
    } else {
        *c = at_limit[index - REPORT_CASES_CHOSEN - REPORT_CASES_GENERATED];
    }
}

void report_case_inputs(const report_case* c, bench_measure* m, run_context* ctx) {
    ctx->full_counts = c->full_counts;
    ctx->ticks_per_sec = ticks_per_second(c->tick_scale);
    ctx->ticks_to_run = seconds_to_ticks(c->test_time, ctx->ticks_per_sec);
    m->iter_count = c->iter_count;
    m->ticks_bench = ctx->ticks_to_run - c->ticks_short;
    m->bench_counts = c->bench_counts;
    m->ticks_ohead = c->ticks_ohead;
    m->ohead_counts = c->ohead_counts;
    m->multiplier = double_from_i32(c->kilobytes);
    m->machine_taken = FALSE;  // the stored cases are the counts alone
}

size_t report_case_text(int index, char* out, size_t size) {
    report_case c;
    report_case_get(index, &c);
    bench_measure m;
    run_context ctx;
    report_case_inputs(&c, &m, &ctx);
    int head = pf_snprintf(
        out, size, "case %d: scale %u, %d s, %ld counts, %ld iterations of %ld KB, %ld/%ld ticks",
        index, c.tick_scale, c.test_time, (long)c.full_counts, (long)c.iter_count,
        (long)c.kilobytes, (long)ctx.ticks_to_run, (long)c.ticks_ohead);
    if (head < 0 || (size_t)head >= size) return 0;
    head +=
        pf_snprintf(out + head, size - (size_t)head,
                    c.ticks_short != 0 ? ", ended early after %ld\n" : "\n", (long)m.ticks_bench);
    if ((size_t)head >= size) return 0;
    Boolean detail_rpt = c.detail;
    bench_figures figures;
    return (size_t)head + bench_report(out + head, size - (size_t)head, &m, &ctx, "kilobyte",
                                       &detail_rpt, &figures);
}
