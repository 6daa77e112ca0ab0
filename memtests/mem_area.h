// What the RAM read and write tests share: sizing the test area, allocating it, and the two
// forms of timed loop over its blocks.
#pragma once

#include "bench_defs.h"
#include "area_walks.h"
#include "blocks.h"
#include "platform.h"

// Allocated beyond the area, which starts about one block into the allocation (area_start).
#define AREA_SLACK 2048

// BMK_MEM_SIZE in bytes, cut down to whole kilobytes; *iter takes its block count.
uint32_t mem_size_setting(block_count* iter);
// BMK_MEM_BANDWIDTH: TRUE for the bandwidth overhead loop, FALSE for the throughput one.
Boolean mem_bandwidth_setting(void);
// The largest area in kilobytes whose allocation request fits largest_request bytes.
uint32_t mem_area_limit(uint32_t largest_request);
// Where the area lies in an allocation: its address cut down to 16 bytes, one block further on,
// then as the width wants it (area_start).
static inline far_ptr area_in(far_ptr alloc) {
    return area_start(far_add(far_align16(alloc), BLOCK_BYTES));
}
// Allocates size + 2048 bytes (a 32-bit sum) and places the area in it; FALSE after the message.
// The walks of the area are then in place (walks_in_use).
Boolean mem_allocate(uint32_t size, block_count iter, far_ptr* alloc, far_ptr* address);
// The message of a test whose area of size bytes can't be had, as mem_allocate prints it.
void mem_say_unallocated(uint32_t size);
// Gives back what mem_allocate took.
static inline void mem_release(far_ptr alloc) {
    if (PF_PASSES_PER_CALL) walks_release();
    pf_far_free(alloc);
}

// The measuring loop: whole iterations of the routine over the area while the tick count is
// below its value at the starting edge plus *ticks_run, and at most pf_iter_limit() of them.
// Returns the iterations completed. *ticks_run stays as it is, unless the limit ends the loop
// before the finishing count: then it gets the whole ticks from the starting edge to that end.
// On Linux one call of the routine makes the passes per call of the walks in use (several over
// a small area), each an iteration, and the tick count is read before every call.
int32_t mem_run_ticks(block_routine* routine, far_ptr address, block_count iter,
                      int32_t* ticks_run);
// The overhead loop: exactly times_to_run iterations. Returns the whole ticks they took. On
// Linux in calls of the passes per call, the last with what remains.
int32_t mem_run_times(block_routine* routine, far_ptr address, block_count iter,
                      int32_t times_to_run);

// On Linux, the two loops with per_call passes a call (at least 1), as the loops above run them.
int32_t mem_run_ticks_by(block_routine* routine, far_ptr address, block_count iter,
                         int32_t per_call, int32_t* ticks_run);
int32_t mem_run_times_by(block_routine* routine, far_ptr address, block_count iter,
                         int32_t per_call, int32_t times_to_run);
