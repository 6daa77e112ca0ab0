// The latency test's chain on Linux: elements of the data cache's line, each holding a plain
// pointer to the next, in an area of huge pages where the system offers them.
#include "latency_chain.h"
#include "mem_area.h"

// The line of every x86-64 and AArch64 core this runs on, where the system names none; a line
// it names outside these bounds is taken for a misreading.
#define LINE_DEFAULT 64
#define LINE_SMALLEST 16
#define LINE_LARGEST 256

uint32_t chain_element_bytes(void) {
    const uint32_t line = pf_cache_line_bytes();
    const bool power_of_two = (line & (line - 1)) == 0;
    return (line >= LINE_SMALLEST && line <= LINE_LARGEST && power_of_two) ? line : LINE_DEFAULT;
}

far_ptr chain_alloc(uint32_t size, far_ptr* head) {
    const far_ptr alloc = pf_far_alloc_huge(size + AREA_SLACK);
    if (alloc == nullptr) return nullptr;
    // About a block in, as the other tests' areas, on a line of its own.
    const far_ptr place = far_add(far_align16(alloc), BLOCK_BYTES);
    *head = place - ((uintptr_t)place & (LINE_LARGEST - 1));
    return alloc;
}

// The chain's links while it is laid: element numbers, in the pointer's place.
struct area_links {
    far_ptr head;
    uint32_t element_bytes;
    uintptr_t* slot(uint32_t i) const { return (uintptr_t*)(head + (size_t)i * element_bytes); }
    uint32_t link(uint32_t i) const { return (uint32_t)*slot(i); }
    void set_link(uint32_t i, uint32_t value) const { *slot(i) = value; }
};

void chain_lay(far_ptr head, uint32_t count, uint32_t element_bytes) {
    area_links links = {head, element_bytes};
    chain_order(links, count);
    for (uint32_t i = 0; i < count; i++) *links.slot(i) = (uintptr_t)links.slot(links.link(i));
}

void chain_say_pages(far_ptr alloc, uint32_t size) {
    pf_pages pages;
    char line[160];
    if (!pf_pages_of(alloc, &pages)) return;
    const uint32_t kilobytes = size / 1024;
    if (pages.huge_kilobytes == 0) {
        pf_snprintf(line, sizeof line,
                    PF_SAY_PREFIX "the latency area lies in %lu KB pages%s." PF_EOL,
                    (unsigned long)pages.page_kilobytes,
                    pages.huge_page_kilobytes == 0 ? ": the system offers no huge pages"
                                                   : ", none of it in huge pages");
    } else if (pages.huge_kilobytes >= kilobytes) {
        // The huge pages may cover the slack around the area as well.
        pf_snprintf(line, sizeof line,
                    PF_SAY_PREFIX "the latency area lies in %lu KB pages." PF_EOL,
                    (unsigned long)pages.huge_page_kilobytes);
    } else {
        pf_snprintf(line, sizeof line,
                    PF_SAY_PREFIX
                    "the latency area lies in %lu KB pages for %lu of its %lu KB, "
                    "in %lu KB pages for the rest." PF_EOL,
                    (unsigned long)pages.huge_page_kilobytes, (unsigned long)pages.huge_kilobytes,
                    (unsigned long)kilobytes, (unsigned long)pages.page_kilobytes);
    }
    pf_say(line);
}
