// The levels of a sweep: plateaus of each curve and the steps down between them, in integer code
// of the rates' own width, so that the 386 build needs no 64-bit division.
#include "sweep_steps.h"

#include "platform.h"

// The rates of the plateau in progress, in order, with room for the one being tried on it.
static integer_rate sorted[SWEEP_SIZES_MAX + 1];

// 200 * part / whole, truncated: twice the per cent. part is below whole, so it is below 200.
// Long division over the bits of 200, in the rates' own type: a product twice their width would
// call a 64-bit division helper on the 386, and here every value stays below whole.
static uint32_t twice_percent(integer_rate part, integer_rate whole) {
    uint32_t quotient = 0;
    integer_rate rest = 0;  // 200's bits so far times part, less quotient times whole
    for (uint8_t bit = 0x80; bit != 0; bit >>= 1) {
        quotient *= 2;  // doubles, then adds part where 200 has the bit
        if (rest >= whole - rest) {
            rest -= whole - rest;
            quotient++;
        } else {
            rest += rest;
        }
        if ((200 & bit) == 0) continue;
        if (rest >= whole - part) {
            rest -= whole - part;
            quotient++;
        } else {
            rest += part;
        }
    }
    return quotient;
}

// The spread of a plateau, max - min, as twice its per cent of the median; a spread as wide as
// the median counts as 200.
static uint32_t twice_spread(integer_rate low, integer_rate high, integer_rate median) {
    return high - low >= median ? 200 : twice_percent(high - low, median);
}

// The rate of a row's result that counts; 0 for one without a rate, with the conflict warning,
// or meaningless (whose rate is 0).
__attribute__((noinline)) static integer_rate counted_rate(const sweep_row* row, int which) {
    if (which == SWEEP_LATENCY) {
        const sweep_latency* l = &row->latency;
        return (l->marks & SWEEP_MARK_CONFLICT) || l->whole_rate <= 0 ? 0 : l->whole_rate;
    }
    const bench_result* r = &row->results[which];
    return !r->measured || r->conflict || r->whole_rate <= 0 ? 0 : r->whole_rate;
}

// Puts rate in order among the first len rates of sorted.
__attribute__((noinline)) static void insert_sorted(int len, integer_rate rate) {
    int j = len;
    for (; j > 0 && sorted[j - 1] > rate; j--) sorted[j] = sorted[j - 1];
    sorted[j] = rate;
}

int sweep_steps(const sweep_row* rows, int count, int which, int16_t threshold_percent,
                sweep_step steps[SWEEP_SIZES_MAX / 2]) {
    const uint32_t percent = (uint32_t)threshold_percent;
    int usable = 0, found = 0;
    int len = 0;              // rates of the plateau in progress
    int first = 0, last = 0;  // the rows of its smallest and largest sizes
    integer_rate upper = 0;   // the median of the plateau before it
    uint32_t upper_spread = 0;
    int upper_last = -1;  // that plateau's last row; -1 before the first plateau
    int last_level = -1;  // the first row of the lower plateau of the last step, named or not
    for (int i = 0;; i++) {
        integer_rate rate = 0;  // after the last row: it closes the last plateau
        if (i < count) {
            rate = counted_rate(&rows[i], which);
            if (rate == 0) continue;
            usable++;
        }
        const integer_rate median = sorted[len / 2];  // the upper one of an even count
        const integer_rate low = sorted[0], high = sorted[len > 0 ? len - 1 : 0];
        insert_sorted(len, rate);
        const integer_rate mid = sorted[(len + 1) / 2];
        integer_rate off = mid - sorted[0];
        if (sorted[len] - mid > off) off = sorted[len] - mid;
        // Within the threshold of the median when 100 * off / mid rounds to no more than it.
        if (rate == 0 || off >= mid || twice_percent(off, mid) > 2 * percent) {
            // The rate doesn't fit: the plateau ends before it, and one of a single row (an
            // outlier) takes part in no step.
            if (len >= 2) {
                const uint32_t spread = twice_spread(low, high, median);
                // A fall that passes the threshold and the spread of either plateau is a step,
                // named where at most two sizes between them went uncounted.
                if (upper_last >= 0 && median < upper) {
                    const uint32_t twice_fall = twice_percent(upper - median, upper);
                    const uint32_t fall = (twice_fall + 1) / 2;
                    if (fall > percent && twice_fall > upper_spread && twice_fall > spread) {
                        last_level = first;
                        if (first - upper_last <= 3) {
                            steps[found].upper = (uint8_t)upper_last;
                            steps[found].lower = (uint8_t)first;
                            steps[found].percent = (int16_t)(0 - fall);
                            found++;
                        }
                    }
                }
                upper = median;
                upper_spread = spread;
                upper_last = last;
            }
            if (i >= count) break;
            sorted[0] = rate;
            len = 0;
        }
        if (len == 0) first = i;
        len++;
        last = i;
    }
    // The last level runs to the sweep's end, strays and all, and in RAM on a busy machine it
    // breaks into plateaus a little apart: the last step stands only where its fall passes the
    // spread of every counted rate from its lower plateau on, and each one dropped so is tried
    // again with the rows of the one before. Where the last step was too wide to name, the last
    // level lies beyond every named one, and none is tried.
    while (found > 0 && (last_level == steps[found - 1].lower || last_level < 0)) {
        const sweep_step* s = &steps[found - 1];
        int n = 0;
        for (int i = s->lower; i < count; i++) {
            const integer_rate rate = counted_rate(&rows[i], which);
            if (rate != 0) insert_sorted(n++, rate);
        }
        if ((uint32_t)(0 - 2 * s->percent) > twice_spread(sorted[0], sorted[n - 1], sorted[n / 2]))
            break;
        found--;
        last_level = -1;  // the step before now leads to the last level
    }
    return usable < 4 ? SWEEP_STEPS_TOO_FEW : found;
}

void sweep_steps_lines(const sweep_row* rows, int count, Boolean latency) {
    static_assert(BENCHMARK_COUNT == 2 && SWEEP_LATENCY == 2, "read, write and latency lines");
    static const char* const heads[BENCHMARK_MAX] = {"Read steps: ", "Write steps: ",
                                                     "Latency steps: "};
    // Each but the first after ", ".
    static const char after[] = ", after %lu KB (%d%%)";
    static const char between[] = ", between %lu and %lu KB (%d%%)";
    static const char after_up[] = ", after %lu KB (+%d%%)";
    static const char between_up[] = ", between %lu and %lu KB (+%d%%)";
    static sweep_step steps[SWEEP_SIZES_MAX / 2];
    const int curves = latency ? BENCHMARK_MAX : BENCHMARK_COUNT;
    for (int b = 0; b < curves; b++) {
        const int found = sweep_steps(rows, count, b, SWEEP_STEP_PERCENT, steps);
        const char* tail = found < 0 ? "too few sizes to tell" : found == 0 ? "none found" : "";
        pf_printf(heads[b]);
        for (int i = 0; i < found; i++) {
            const sweep_step* s = &steps[i];
            const int skip = i > 0 ? 0 : 2;
            const unsigned long upper_kb = rows[s->upper].kilobytes;
            // The latency rises where its rate falls: by fall / (100 - fall).
            const int fall = -s->percent;
            const int percent =
                b == SWEEP_LATENCY ? (100 * fall + (100 - fall) / 2) / (100 - fall) : s->percent;
            if (s->lower == s->upper + 1) {
                pf_printf(b == SWEEP_LATENCY ? after_up + skip : after + skip, upper_kb, percent);
            } else {
                pf_printf(b == SWEEP_LATENCY ? between_up + skip : between + skip, upper_kb,
                          (unsigned long)rows[s->lower].kilobytes, percent);
            }
        }
        pf_printf("%s.\n", tail);
    }
}
