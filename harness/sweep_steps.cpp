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

int sweep_steps(const sweep_row* rows, int count, int which, int16_t threshold_percent,
                sweep_step steps[SWEEP_SIZES_MAX / 2]) {
    const uint32_t percent = (uint32_t)threshold_percent;
    int usable = 0, found = 0;
    int len = 0;             // rates of the plateau in progress
    uint32_t last_kb = 0;    // its largest size
    integer_rate upper = 0;  // the median of the plateau before it; 0 before the first
    uint32_t upper_kb = 0;
    for (int i = 0;; i++) {
        integer_rate rate = 0;  // after the last row: it closes the last plateau
        if (i < count) {
            const bench_result* r = &rows[i].results[which];
            // A meaningless result's rate is 0.
            if (!r->measured || r->conflict || r->whole_rate <= 0) continue;
            rate = r->whole_rate;
            usable++;
        }
        const integer_rate median = sorted[len / 2];  // the upper one of an even count
        int j = len;
        for (; j > 0 && sorted[j - 1] > rate; j--) sorted[j] = sorted[j - 1];
        sorted[j] = rate;
        const integer_rate mid = sorted[(len + 1) / 2];
        integer_rate off = mid - sorted[0];
        if (sorted[len] - mid > off) off = sorted[len] - mid;
        // Within the threshold of the median when 100 * off / mid rounds to no more than it.
        if (rate == 0 || off >= mid || twice_percent(off, mid) > 2 * percent) {
            // The rate doesn't fit: the plateau ends before it, and one of a single row (an
            // outlier) takes part in no step.
            if (len >= 2) {
                if (median < upper) {
                    const uint32_t fall = (twice_percent(upper - median, upper) + 1) / 2;
                    if (fall > percent) {
                        steps[found].kilobytes = upper_kb;
                        steps[found].percent = (int16_t)(0 - fall);
                        found++;
                    }
                }
                upper = median;
                upper_kb = last_kb;
            }
            if (i >= count) break;
            sorted[0] = rate;
            len = 0;
        }
        len++;
        last_kb = rows[i].kilobytes;
    }
    return usable < 4 ? SWEEP_STEPS_TOO_FEW : found;
}

void sweep_steps_lines(const sweep_row* rows, int count) {
    static_assert(BENCHMARK_COUNT == 2, "a line for the read curve and one for the write curve");
    static const char* const heads[BENCHMARK_COUNT] = {"Read steps: ", "Write steps: "};
    static const char after[] = ", after %lu KB (%d%%)";  // the first without its ", "
    static sweep_step steps[SWEEP_SIZES_MAX / 2];
    for (int b = 0; b < BENCHMARK_COUNT; b++) {
        const int found = sweep_steps(rows, count, b, SWEEP_STEP_PERCENT, steps);
        const char* tail = found < 0 ? "too few sizes to tell" : found == 0 ? "none found" : "";
        pf_printf(heads[b]);
        for (int i = 0; i < found; i++) {
            pf_printf(i > 0 ? after : after + 2, (unsigned long)steps[i].kilobytes,
                      steps[i].percent);
        }
        pf_printf("%s.\n", tail);
    }
}
