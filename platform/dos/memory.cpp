// Far memory from DOS (functions 48h and 49h), in whole paragraphs, handed out as seg:0000.
#include "dos_memory.h"
#include "platform.h"
#include "x86.h"

far_ptr pf_far_alloc(uint32_t bytes) {
    const uint16_t paragraphs = paragraphs_for(bytes);
    if (paragraphs == 0) return 0;
    const uint16_t segment = dos_allocate(paragraphs);
    return segment == 0 ? 0 : far_make(segment, 0);
}

// The largest block DOS has free. No workers run here, so count is always 1.
uint32_t pf_far_largest(uint16_t) { return (uint32_t)dos_largest_block() * PARAGRAPH_BYTES; }

void pf_far_free(far_ptr block) {
    if (block != 0) dos_free(far_segment(block));
}
