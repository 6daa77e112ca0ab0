// The timed loops on Linux: one call of the walk makes the passes per call of the walks in use,
// several over a small area, each an iteration; the tick count is read before every call.
#include "area_walks.h"
#include "arith.h"
#include "mem_area.h"

// Each call of the walk makes per_call passes, or what the count still allows: every pass an
// iteration, so that the report's arithmetic is that of one pass a call.
int32_t mem_run_ticks_by(block_routine* routine, far_ptr address, block_count iter,
                         int32_t per_call, int32_t* ticks_run) {
    const int32_t limit = pf_iter_limit();
    int32_t left = limit;  // the iterations that the limit still allows
    WAIT_CLOCK();
    const int32_t finish_ticks = wrap_add(read_ticks(), *ticks_run);
    while (wrap_sub(read_ticks(), finish_ticks) < 0) {
        const int32_t passes = left < per_call ? left : per_call;
        routine(address, iter, passes);
        left -= passes;
        if (left == 0) {
            // The limit, as below.
            const int32_t ticks_short = wrap_sub(finish_ticks, read_ticks());
            if (ticks_short > 0) *ticks_run = wrap_sub(*ticks_run, ticks_short);
            break;
        }
    }
    return limit - left;
}

int32_t mem_run_times_by(block_routine* routine, far_ptr address, block_count iter,
                         int32_t per_call, int32_t times_to_run) {
    int32_t left = times_to_run;
    WAIT_CLOCK();
    const int32_t start_ticks = read_ticks();
    while (left > 0) {
        const int32_t passes = left < per_call ? left : per_call;
        routine(address, iter, passes);
        left -= passes;
    }
    return wrap_sub(read_ticks(), start_ticks);
}

int32_t mem_run_ticks(block_routine* routine, far_ptr address, block_count iter,
                      int32_t* ticks_run) {
    return mem_run_ticks_by(routine, address, iter, walks_in_use().passes_per_call, ticks_run);
}

int32_t mem_run_times(block_routine* routine, far_ptr address, block_count iter,
                      int32_t times_to_run) {
    return mem_run_times_by(routine, address, iter, walks_in_use().passes_per_call, times_to_run);
}
