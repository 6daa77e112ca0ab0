// A plain pointer chase to check the latency test against: the same chain (the program's order,
// elements of the line the program takes, memory from the program's allocator with the same
// huge pages), followed by a C loop of its own, `p = *p`, timed by clock_gettime around whole
// trips instead of by a tick clock. Nothing is subtracted: the loop's bookkeeping, which an
// out-of-order core runs beside the loads, stays in.
//
//   kestrel_chase --size BYTES [--time SECONDS] [--line BYTES]
//
// One line on standard output:
//   kilobytes=K line=L elements=N trips=T seconds=S ns_per_load=X huge_kb=H
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "latency_chain.h"

namespace {

int64_t now_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

struct Links {
    unsigned char* head;
    uint32_t line;
    uintptr_t* slot(uint32_t i) const { return (uintptr_t*)(head + (size_t)i * line); }
    uint32_t link(uint32_t i) const { return (uint32_t)*slot(i); }
    void set_link(uint32_t i, uint32_t value) const { *slot(i) = value; }
};

// One trip round count elements from p; the last element's link leads back to the head.
__attribute__((noinline)) void* trip(void* p, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) p = *(void**)p;
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t size = 65536, line = 64;
    double seconds = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--size") == 0) size = (uint32_t)strtoul(argv[i + 1], nullptr, 10);
        if (strcmp(argv[i], "--time") == 0) seconds = atof(argv[i + 1]);
        if (strcmp(argv[i], "--line") == 0) line = (uint32_t)strtoul(argv[i + 1], nullptr, 10);
    }
    const far_ptr alloc = pf_far_alloc_huge(size + 2048);
    if (alloc == nullptr) {
        fprintf(stderr, "kestrel_chase: cannot allocate %u bytes\n", size);
        return 2;
    }
    // Placed as the program places its own: about a block in, on a boundary of the largest line.
    unsigned char* const place = alloc + 1024 - ((uintptr_t)alloc & 15u);
    Links links = {place - ((uintptr_t)place & 255u), line};
    const uint32_t count = size / line;
    chain_order(links, count);
    for (uint32_t i = 0; i < count; i++) *links.slot(i) = (uintptr_t)links.slot(links.link(i));

    void* p = links.head;
    p = trip(p, count);  // once to warm the caches and the TLB, as the program's first trips do
    const int64_t limit = (int64_t)(seconds * 1e9);
    const int64_t start = now_ns();
    int64_t elapsed = 0;
    uint64_t trips = 0;
    // The clock is read once per this many trips (about a million loads), so that its cost
    // stays out of the loop even for the smallest areas.
    const uint32_t per_read = count >= 1000000 ? 1 : 1000000 / count;
    while (elapsed < limit) {
        for (uint32_t i = 0; i < per_read; i++) p = trip(p, count);
        trips += per_read;
        elapsed = now_ns() - start;
    }
    pf_pages pages = {0, 0, 0};
    pf_pages_of(alloc, &pages);
    if (p != links.head) {
        fprintf(stderr, "kestrel_chase: a trip did not end at the head\n");
        return 3;
    }
    printf(
        "kilobytes=%u line=%u elements=%u trips=%llu seconds=%.6f ns_per_load=%.4f "
        "huge_kb=%u\n",
        size / 1024, line, count, (unsigned long long)trips, (double)elapsed / 1e9,
        (double)elapsed / ((double)trips * count), pages.huge_kilobytes);
    pf_far_free(alloc);
    return 0;
}
