// The block bodies and the routines that run them over the test area, in assembly for each
// processor (walks_*.S; under MS-DOS blocks_real386.S), and the table of them (widths_table.cpp;
// under MS-DOS widths_real386.cpp). Each loop has its body, run on
// every 1 KB block of the area in turn; at 32 bits:
//   load:  256 32-bit loads of offsets 0, 4, ..., 1020 into one register
//   store: 256 32-bit stores of one register to the same offsets
//   lea:   the same 256 instructions as address computations, touching no memory
//   empty: nothing
// and likewise, 1024 / (bits / 8) accesses a block, at each wider width a processor has. All
// the accesses of a width, and their twins, have one encoded length, and its four routines are
// alike apart from their bodies. What one call of a routine covers, one block or the whole area
// pass after pass, is the platform's block_routine. Under MS-DOS blocks_prepare writes the bodies
// out at run time; it must run before the first loop and may run again. On Linux the walks of
// the area in use are walks_in_use (memtests/area_walks.h): the table's own, or lines written at
// run time for an area that the core's own caches hold.
#pragma once

#include "block_layout.h"
#include "platform.h"

#define BLOCK_ACCESSES 256

// The routines of one access width, one for each loop.
struct access_width {
    uint16_t bits;         // the width of every access
    pf_feature needs;      // what the processor and its system must offer for it
    block_routine* load;   // the read test's measuring loop
    block_routine* store;  // the write test's measuring loop
    block_routine* lea;    // the bandwidth overhead loop; null where no twin exists
    block_routine* empty;  // the throughput overhead loop
};

// This processor's access widths, one entry each, narrowest first. The first is the 32-bit
// accesses that every processor has and that the classic tests run.
extern const access_width access_widths[];

// Where the settings choose the width (PF_MACHINE_SETTINGS): how many the table has, and the one
// the memory tests run, the first until the settings choose another, before the banner.
extern const int access_width_count;
extern const access_width* access_width_chosen;
static inline const access_width& width_in_use(void) {
    return PF_MACHINE_SETTINGS ? *access_width_chosen : access_widths[0];
}

// Where the area starts, from the first place the allocation offers: there for 32-bit accesses,
// at widths above 32 up to 63 bytes back, on a 64-byte boundary, so that every access is
// aligned. The place lies a block into the allocation, so the area stays inside it.
static inline far_ptr area_start(far_ptr place) {
    return width_in_use().bits > 32 ? place - ((uintptr_t)place & 63u) : place;
}

// The walks that the loops run over the area in use, and the passes that one call of them
// makes. On Linux walks_prepare (area_walks.h) puts them in place, for one thread's area;
// under MS-DOS blocks_prepare writes the table's bodies once and a loop in C calls them once a
// block, so the table's own serve.
struct area_walks {
    block_routine* load;
    block_routine* store;
    block_routine* lea;  // null where the width has no twins
    block_routine* empty;
    int32_t passes_per_call;
};
const area_walks& walks_in_use(void);
extern "C" void blocks_prepare(void);

static inline block_routine* load_walk(void) {
    return PF_PASSES_PER_CALL ? walks_in_use().load : width_in_use().load;
}
static inline block_routine* store_walk(void) {
    return PF_PASSES_PER_CALL ? walks_in_use().store : width_in_use().store;
}
static inline block_routine* lea_walk(void) {
    return PF_PASSES_PER_CALL ? walks_in_use().lea : width_in_use().lea;
}
static inline block_routine* empty_walk(void) {
    return PF_PASSES_PER_CALL ? walks_in_use().empty : width_in_use().empty;
}
