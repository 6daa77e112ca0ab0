// Sizing, allocation and the timed loops shared by the RAM read and write tests.
#include "mem_area.h"

#include "arith.h"
#if PF_PASSES_PER_CALL
#include "area_walks.h"
#endif

uint32_t mem_size_setting(block_count* iter) {
    // A sweep sets every size itself; BMK_MEM_SIZE then stays unread.
    uint32_t size =
        sweep_kilobytes != 0 ? sweep_kilobytes * 1024 : GET_VALUE("BMK_MEM_SIZE", 65536);
    if (size == 0) size = 65536;
    if (size < 512) size *= 1024;  // below 512 the setting counts kilobytes
    const uint32_t kilobytes = size / 1024;
    *iter = (block_count)kilobytes;
    return kilobytes * 1024;
}

Boolean mem_bandwidth_setting(void) {
    return GET_VALUE("BMK_MEM_BANDWIDTH", PF_MEM_BANDWIDTH_DEFAULT) != 0 ? TRUE : FALSE;
}

// Whether the blocks that the loops walk lie inside an allocation of request bytes. They don't
// when size + 2048 wrapped past 32 bits, unless the loops walk no block at all.
static Boolean area_fits(uint32_t size, block_count iter, uint32_t request) {
    return (request >= size || iter <= 0) ? TRUE : FALSE;
}

uint32_t mem_area_limit(uint32_t largest_request) {
    return largest_request < AREA_SLACK ? 0 : (largest_request - AREA_SLACK) / 1024;
}

Boolean mem_allocate(uint32_t size, block_count iter, far_ptr* alloc, far_ptr* address) {
    const uint32_t request = size + AREA_SLACK;
    const far_ptr block = area_fits(size, iter, request) ? pf_far_alloc(request) : 0;
    if (!block) {
        // Unsigned: a size above 2 GB is no negative number.
        pf_printf("Unable to allocate %lu bytes of memory.\n", (unsigned long)size);
        return FALSE;
    }
    *alloc = block;
    *address = area_in(block);
    // Before any loop runs over the area.
#if PF_PASSES_PER_CALL
    walks_prepare(iter);
#else
    blocks_prepare();
#endif
    return TRUE;
}

#if PF_PASSES_PER_CALL
void mem_release(far_ptr alloc) {
    walks_release();
    pf_far_free(alloc);
}
#endif

#if PF_PASSES_PER_CALL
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
#else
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
#endif
