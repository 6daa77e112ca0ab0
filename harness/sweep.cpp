// The cache staircase: the series of area sizes, the walk of the table at each, the summary.
#include "sweep.h"

#include "mem_area.h"
#include "platform.h"
#include "progress.h"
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

int16_t sweep_bar_length(integer_rate rate, integer_rate fastest, int16_t width) {
    if (fastest <= 0 || rate <= 0) return 0;
    if (rate >= fastest) return width;
    // Halved together until part * 2 * width fits 32 bits: no 64-bit division.
    while (fastest > 0x1000000) {
        rate >>= 1;
        fastest >>= 1;
    }
    const uint32_t halves = (uint32_t)rate * (uint32_t)(2 * width) / (uint32_t)fastest;
    return (int16_t)((halves + 1) / 2);
}

// A test's marks: SWEEP_MARK_LOW for a confidence below 100 %, SWEEP_MARK_CONFLICT for a
// conflict.
static int16_t result_marks(const bench_result* r) {
    int16_t mark = 0;
    if (r->measured && r->confidence < 100) mark |= SWEEP_MARK_LOW;
    if (r->measured && r->conflict) mark |= SWEEP_MARK_CONFLICT;
    return mark;
}

// A row's marks, of any of its tests.
static int16_t row_marks(const sweep_row* row) {
    int16_t mark = row->latency.marks;
    for (const bench_result& r : row->results) mark |= result_marks(&r);
    return mark;
}

// Tenths of a nanosecond a load, from the latency test's rate in thousands of loads a second.
static int32_t latency_tenths(integer_rate whole_rate) {
    return whole_rate <= 0 ? 0 : (int32_t)((10000000 + whole_rate / 2) / whole_rate);
}

void sweep_summary(const sweep_row* rows, int count, Boolean latency) {
    static_assert(BENCHMARK_COUNT == 2, "the summary has a column for the read and write tests");
    static_assert(SWEEP_LATENCY_BAR_WIDTH > 0 && SWEEP_ROW_COLUMNS < 80, "rows within 79 columns");
    integer_rate fastest = 0;
    int16_t conflicted = 0;
    for (int i = 0; i < count; i++) {
        const bench_result* read = &rows[i].results[0];
        if (read->measured && read->whole_rate > fastest) fastest = read->whole_rate;
        if (row_marks(&rows[i]) & 2) conflicted++;
    }
    static_assert(SWEEP_TRIES == 3, "the heading names the runs");
    pf_printf(
        "\nSweep summary in KB/sec: %d sizes, %d of them conflicted in all 3 runs.\n"
        "* marks a confidence below 100%%, ! a conflict warning in every run.\n"
        "     KB            read           write%s\n",
        count, conflicted, latency ? "   latency" : "");
    const int16_t bar_width = latency ? SWEEP_LATENCY_BAR_WIDTH : SWEEP_BAR_WIDTH;
    for (int i = 0; i < count; i++) {
        const sweep_row* row = &rows[i];
        // Right after the digits: "*" for a low confidence, then "!" for a conflict.
        static const char marks[4][3] = {"  ", "* ", "! ", "*!"};
        pf_printf("%7lu%s", (unsigned long)row->kilobytes, marks[row_marks(row)]);
        for (const bench_result& r : row->results) {
            if (r.measured) {
                pf_printf(" %15.3f", r.rate);
            } else {
                pf_printf(" %15s", "-");
            }
        }
        if (latency) {
            // Nanoseconds a load to a tenth, as "%9.1f" would print them, in integer code.
            const int32_t tenths = latency_tenths(row->latency.whole_rate);
            if (tenths > 0) {
                pf_printf(" %7ld.%ld", (long)(tenths / 10), (long)(tenths % 10));
            } else {
                pf_printf(" %9s", "-");
            }
        }
        const bench_result* read = &row->results[0];
        const int16_t bar =
            read->measured ? sweep_bar_length(read->whole_rate, fastest, bar_width) : 0;
        pf_printf("%s%s\n", bar > 0 ? "  " : "", FULL_BAR + (SWEEP_BAR_WIDTH - bar));
    }
    sweep_steps_lines(rows, count, latency);
}

void run_sweep(const run_context* ctx, bench_measurer* measure, uint16_t areas,
               Boolean def_detail_rpt, uint32_t largest_kb, int bench_count) {
    const int count = sweep_series(largest_kb, sweep_sizes);
    progress.total = (int16_t)(count * bench_count);
    const uint32_t limit = mem_area_limit(pf_far_largest(areas));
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
        progress.size_index = (int16_t)(i + 1);
        progress.sizes = (int16_t)count;
        progress.kilobytes = sweep_sizes[i];
        bench_result results[BENCHMARK_MAX];
        const int reached =
            walk_benchmarks(ctx, measure, def_detail_rpt, results, bench_count, SWEEP_TRIES);
        for (int b = 0; b < BENCHMARK_COUNT && b < reached; b++) row->results[b] = results[b];
        const bench_result* lat = &results[SWEEP_LATENCY];
        const Boolean measured = reached > SWEEP_LATENCY && lat->measured ? TRUE : FALSE;
        row->latency.whole_rate = measured ? lat->whole_rate : 0;
        row->latency.marks = measured ? (uint8_t)result_marks(lat) : 0;
        if (reached > 0) rows++;
        if (reached < bench_count) break;
    }
    sweep_kilobytes = 0;
    if (rows > 0) sweep_summary(sweep_rows, rows, bench_count > BENCHMARK_COUNT ? TRUE : FALSE);
}
