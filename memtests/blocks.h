// The block bodies and the routines that run them over the test area, in assembly for each
// processor (blocks_*.S), and the table of them (widths_*.cpp). Each loop has its body, run on
// every 1 KB block of the area in turn:
//   load:  256 32-bit loads of offsets 0, 4, ..., 1020 into one register
//   store: 256 32-bit stores of one register to the same offsets
//   lea:   the same 256 instructions as address computations, touching no memory
//   empty: nothing
// All 256 instructions of the three bodies have one encoded length, and the four routines are
// alike apart from their bodies. What one call of a routine covers, one block or the whole
// area, is the platform's block_routine. Where the bodies are written out at run time,
// blocks_prepare puts them in place; elsewhere it does nothing. It must run before the first
// loop and may run again.
#pragma once

#include "platform.h"

#define BLOCK_BYTES 1024
#define BLOCK_ACCESSES 256

// The routines of one access width, one for each loop.
struct access_width {
    uint16_t bits;         // the width of every access
    block_routine* load;   // the read test's measuring loop
    block_routine* store;  // the write test's measuring loop
    block_routine* lea;    // the bandwidth overhead loop
    block_routine* empty;  // the throughput overhead loop
};

// This processor's access widths, one entry each. The first is the 32-bit accesses that every
// processor has and that the tests run.
extern const access_width access_widths[];

extern "C" void blocks_prepare(void);
