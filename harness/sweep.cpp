// The cache staircase: the series of area sizes, the walk of the table at each, the summary.
#include "sweep.h"

#include "mem_area.h"
#include "platform.h"
#include "sweep_steps.h"

#define BAR_4 PF_BAR_CHAR PF_BAR_CHAR PF_BAR_CHAR PF_BAR_CHAR
#define BAR_12 BAR_4 BAR_4 BAR_4
// A literal, not an array: an array this long is aligned to 32 bytes, with the padding in the
// .COM.
#define FULL_BAR BAR_12 BAR_12 BAR_12
static_assert(sizeof FULL_BAR == SWEEP_BAR_WIDTH + 1, "the bar of the fastest rate");

static uint32_t sweep_sizes[SWEEP_SIZES_MAX];
static sweep_row sweep_rows[SWEEP_SIZES_MAX];

int sweep_series(uint32_t largest_kb, uint32_t sizes[SWEEP_SIZES_MAX]) {
    int count = 0;
    uint32_t step = 1;  // half the last doubling: from one doubling to the point between, and on
    for (uint32_t kb = 1; kb <= largest_kb && count < SWEEP_SIZES_MAX; kb += step) {
        sizes[count++] = kb;
        if ((kb & (kb - 1)) == 0) step = (kb + 1) / 2;
    }
    return count;
}

int16_t sweep_bar_length(integer_rate rate, integer_rate fastest) {
    if (fastest <= 0 || rate <= 0) return 0;
    if (rate >= fastest) return SWEEP_BAR_WIDTH;
    // Halved together until part * 2 * SWEEP_BAR_WIDTH fits 32 bits: no 64-bit division.
    while (fastest > 0x1000000) {
        rate >>= 1;
        fastest >>= 1;
    }
    const uint32_t halves = (uint32_t)rate * (2 * SWEEP_BAR_WIDTH) / (uint32_t)fastest;
    return (int16_t)((halves + 1) / 2);
}

void sweep_summary(const sweep_row* rows, int count) {
    static_assert(BENCHMARK_COUNT == 2, "the summary has a column for the read and write tests");
    integer_rate fastest = 0;
    for (int i = 0; i < count; i++) {
        const bench_result* read = &rows[i].results[0];
        if (read->measured && read->whole_rate > fastest) fastest = read->whole_rate;
    }
    pf_printf(
        "\nSweep summary in KB/sec; * marks a confidence below 100%%, ! a conflict warning.\n"
        "     KB            read           write\n");
    for (int i = 0; i < count; i++) {
        const sweep_row* row = &rows[i];
        // Right after the digits: "*" for a low confidence, then "!" for a conflict.
        static const char marks[4][3] = {"  ", "* ", "! ", "*!"};
        int16_t mark = 0;
        for (const bench_result& r : row->results) {
            if (r.measured && r.confidence < 100) mark |= 1;
            if (r.measured && r.conflict) mark |= 2;
        }
        pf_printf("%7lu%s", (unsigned long)row->kilobytes, marks[mark]);
        for (const bench_result& r : row->results) {
            if (r.measured) {
                pf_printf(" %15.3f", r.rate);
            } else {
                pf_printf(" %15s", "-");
            }
        }
        const bench_result* read = &row->results[0];
        const int16_t bar = read->measured ? sweep_bar_length(read->whole_rate, fastest) : 0;
        pf_printf("%s%s\n", bar > 0 ? "  " : "", FULL_BAR + (SWEEP_BAR_WIDTH - bar));
    }
    sweep_steps_lines(rows, count);
}

void run_sweep(const run_context* ctx, bench_measurer* measure, uint16_t areas,
               Boolean def_detail_rpt, uint32_t largest_kb) {
    const int count = sweep_series(largest_kb, sweep_sizes);
    const uint32_t limit = mem_area_limit(pf_far_largest() / areas);
    int rows = 0;
    for (int i = 0; i < count; i++) {
        if (sweep_sizes[i] > limit) {
            pf_printf("\nThe sweep stops here: no area above %lu kilobytes can be allocated.\n",
                      (unsigned long)limit);
            break;
        }
        sweep_row* row = &sweep_rows[rows];
        row->kilobytes = sweep_sizes[i];
        sweep_kilobytes = sweep_sizes[i];
        const int reached = walk_benchmarks(ctx, measure, def_detail_rpt, row->results);
        if (reached > 0) rows++;
        if (reached < BENCHMARK_COUNT) break;
    }
    sweep_kilobytes = 0;
    if (rows > 0) sweep_summary(sweep_rows, rows);
}
