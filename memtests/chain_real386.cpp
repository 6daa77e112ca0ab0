// The latency test's chain under MS-DOS: 16-byte elements, the 486's line, each holding a far
// pointer to the next (offset, then segment, as les takes it). The area's head is normalised, so
// element k lies k paragraphs on at the same offset: its pointer is that segment and offset.
#include "latency_chain.h"
#include "mem_area.h"
#include "x86.h"

#define ELEMENT_BYTES 16
// A whole number of passes in every kilobyte: the first pass of a trip never skips a load.
static_assert(BLOCK_BYTES / ELEMENT_BYTES == CHAIN_LOADS, "a pass is one kilobyte of elements");

uint32_t chain_element_bytes(void) { return ELEMENT_BYTES; }

far_ptr chain_alloc(uint32_t size, far_ptr* head) {
    const far_ptr alloc = pf_far_alloc(size + AREA_SLACK);
    *head = far_add(far_align16(alloc), BLOCK_BYTES);
    return alloc;
}

// The chain's links while it is laid: element numbers, in the far pointer's place.
struct area_links {
    uint16_t segment;
    uint16_t offset;
    uint32_t link(uint32_t i) const { return far_peek32((uint16_t)(segment + i), offset); }
    void set_link(uint32_t i, uint32_t value) const {
        far_poke32((uint16_t)(segment + i), offset, value);
    }
};

void chain_lay(far_ptr head, uint32_t count, uint32_t) {
    area_links links = {far_segment(head), far_offset(head)};
    chain_order(links, count);
    for (uint32_t i = 0; i < count; i++) {
        const uint16_t next = (uint16_t)(links.segment + links.link(i));
        links.set_link(i, far_make(next, links.offset));
    }
}
