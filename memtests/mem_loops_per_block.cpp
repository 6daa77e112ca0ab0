// The timed loops under MS-DOS: a loop in C that calls a block's body for every block, one pass
// over the area an iteration, the tick count read before every iteration.
#include "arith.h"
#include "mem_area.h"

// One pass over all blocks, the same bookkeeping in every loop: only the routine differs, a
// block's body, called for each block in turn.
static inline void mem_iteration(void (*body)(far_ptr), far_ptr address, block_count iter) {
    far_ptr mem_addr1 = address;
    for (block_count index = 0; index < iter; index++) {
        body(mem_addr1);
        mem_addr1 = far_add(mem_addr1, BLOCK_BYTES);
    }
}

int32_t mem_run_ticks(block_routine* routine, far_ptr address, block_count iter,
                      int32_t* ticks_run) {
    // The count runs up from -limit and reaches the limit at 0: the increment's own flags end
    // the loop there, so an iteration costs no instruction more than a bare count did.
    const int32_t limit = pf_iter_limit();
    int32_t count = -limit;
    // Taken before the starting edge: after it, the ticks to run are read with no instruction
    // more than the loop took before it had a limit.
    int32_t* to_run = ticks_run;
    PF_HOLD_IN_REGISTER(to_run);
    WAIT_CLOCK();
    const int32_t finish_ticks = wrap_add(read_ticks(), *to_run);
    // "Below finish_ticks" as the sign of the wrapped difference: the same test as a signed
    // comparison, except that a run whose end lies past 2^31 ticks still runs to its end.
    while (wrap_sub(read_ticks(), finish_ticks) < 0) {
        mem_iteration(routine, address, iter);
        if (++count == 0) {
            // The limit. Unless the finishing count came with it (then, as at every end, the
            // ticks that the last iteration ran past it are not counted), the ticks to run
            // become those from the starting edge to here; the caller's TIME_CLOCK resolves
            // the tick in progress.
            const int32_t ticks_short = wrap_sub(finish_ticks, read_ticks());
            if (ticks_short > 0) *ticks_run = wrap_sub(*ticks_run, ticks_short);
            break;
        }
    }
    return count + limit;
}

int32_t mem_run_times(block_routine* routine, far_ptr address, block_count iter,
                      int32_t times_to_run) {
    int32_t count = 0;
    WAIT_CLOCK();
    const int32_t start_ticks = read_ticks();
    while (count < times_to_run) {
        mem_iteration(routine, address, iter);
        count++;
    }
    return wrap_sub(read_ticks(), start_ticks);
}
