// Sizing and allocation shared by the RAM read and write tests; the timed loops are in
// mem_loops_per_block.cpp (MS-DOS) and mem_loops_per_call.cpp (Linux).
#include "mem_area.h"

#include "arith.h"
#include "setting_table.h"

uint32_t mem_size_setting(block_count* iter) {
    // A sweep sets every size itself; BMK_MEM_SIZE then stays unread.
    const uint32_t size =
        sweep_kilobytes != 0 ? sweep_kilobytes * 1024 : setting_read(SETTING_MEM_SIZE);
    *iter = (block_count)(size / 1024);
    return size;
}

Boolean mem_bandwidth_setting(void) { return setting_read(SETTING_MEM_BANDWIDTH) ? TRUE : FALSE; }

// Whether the blocks that the loops walk lie inside an allocation of request bytes. They don't
// when size + 2048 wrapped past 32 bits, unless the loops walk no block at all.
static Boolean area_fits(uint32_t size, block_count iter, uint32_t request) {
    return (request >= size || iter <= 0) ? TRUE : FALSE;
}

uint32_t mem_area_limit(uint32_t largest_request) {
    return largest_request < AREA_SLACK ? 0 : (largest_request - AREA_SLACK) / 1024;
}

void mem_say_unallocated(uint32_t size) {
    // Unsigned: a size above 2 GB is no negative number.
    pf_printf("Unable to allocate %lu bytes of memory.\n", (unsigned long)size);
}

Boolean mem_allocate(uint32_t size, block_count iter, far_ptr* alloc, far_ptr* address) {
    const uint32_t request = size + AREA_SLACK;
    const far_ptr block = area_fits(size, iter, request) ? pf_far_alloc(request) : 0;
    if (!block) {
        mem_say_unallocated(size);
        return FALSE;
    }
    *alloc = block;
    *address = area_in(block);
    // Before any loop runs over the area.
    if (PF_PASSES_PER_CALL) {
        walks_prepare(iter);
    } else {
        blocks_prepare();
    }
    return TRUE;
}
