// The latency test's chain: one element per cache line of its area, each holding the address of
// the next, in one random cycle through every element. The order is a pure function of the
// element count (chain_order); laying it into the area, and the loops that follow it, belong to
// each platform (chain_*.cpp, chain_*.S).
#pragma once

#include <stdint.h>

#include "platform.h"

// The loads of one pass written out one after another; a trip round the chain is as many passes
// as its elements need, the first one entered part-way when they are no whole number of passes.
#define CHAIN_LOADS 64

// The fixed seed: every run lays the same chain, so its figures can be compared.
#define CHAIN_SEED 0x2545F491u

// xorshift32: cheap on a 386 (shifts and exclusive ors of one register), and never 0 from a
// seed that isn't.
static inline uint32_t chain_random(uint32_t* state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

// Lays a random cyclic order over count elements: afterwards element i's link holds the number
// of the element after it, and following the links from any element visits every element once
// before it comes back. Sattolo's shuffle of the identity, which gives only single cycles, from
// CHAIN_SEED. Links has link(i) and set_link(i, value) over 32-bit element numbers: an array in
// a test, the area itself on each platform.
template <class Links>
void chain_order(Links& links, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) links.set_link(i, i);
    uint32_t state = CHAIN_SEED;
    for (uint32_t i = count; i > 1; i--) {
        const uint32_t last = i - 1;
        const uint32_t other = chain_random(&state) % last;  // below last: never itself
        const uint32_t kept = links.link(last);
        links.set_link(last, links.link(other));
        links.set_link(other, kept);
    }
}

// What a trip round count elements is made of: passes of CHAIN_LOADS loads, the first of them
// entered skip loads in.
struct chain_trip {
    int32_t passes;
    int32_t skip;
};
static inline chain_trip chain_trip_of(uint32_t count) {
    chain_trip trip;
    trip.passes = (int32_t)((count + CHAIN_LOADS - 1) / CHAIN_LOADS);
    trip.skip = (int32_t)((uint32_t)trip.passes * CHAIN_LOADS - count);
    return trip;
}

// Per platform (chain_*.cpp):
// The bytes of one element: the data cache's line where the system names it.
uint32_t chain_element_bytes(void);
// The area of size bytes and its slack, from memory that suits a chain (on Linux, huge pages
// where the system offers them); null when there is none. *head gets the area's first element.
far_ptr chain_alloc(uint32_t size, far_ptr* head);
// Lays the chain over count elements of element_bytes from head: each holds the address of the
// next, as the loops load it.
void chain_lay(far_ptr head, uint32_t count, uint32_t element_bytes);

extern "C" {
// The two loops of the latency test, one routine each, alike but for the loads (chain_*.S).
// Each runs trips round the chain from head, of trip.passes passes of which the first skips
// trip.skip loads, while the tick count is below finish_ticks (the sign of the wrapped
// difference) and until count, counted up once a trip, reaches 0; it returns count as it stands
// then. The measuring loop gets the finishing tick count and minus the iteration limit; the
// overhead loop a finishing count that a run never reaches and minus the trips to make, so that
// both run the very same bookkeeping. chain_loads' trips follow the links, chain_empty's load
// nothing.
int32_t chain_loads(far_ptr head, int32_t passes, int32_t skip, int32_t finish_ticks,
                    int32_t count);
int32_t chain_empty(far_ptr head, int32_t passes, int32_t skip, int32_t finish_ticks,
                    int32_t count);
}

// Where the system has huge pages (PF_HAS_HUGE_PAGES): one line on standard error naming the
// pages that back the area of size bytes in the allocation alloc.
void chain_say_pages(far_ptr alloc, uint32_t size);
