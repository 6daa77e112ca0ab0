// The calibration's sampling: the basic system speed in counts per tick.
#pragma once

#include "bench_defs.h"

// The largest number of polls seen in one whole tick, sampled tick after tick until the tick
// count reaches delay_time.
static inline int32_t full_counts_until(int32_t delay_time) {
    int32_t full_counts = 0;
    while (read_ticks() < delay_time) {
        WAIT_CLOCK();
        int32_t fuller_counts = TIME_CLOCK();
        if (fuller_counts > full_counts) full_counts = fuller_counts;
    }
    return full_counts;
}
