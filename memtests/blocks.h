// The block bodies, in assembly for each processor. Each enters the block at its base (saving
// the addressing state it replaces), runs its instructions, and leaves the block again.
//   block_load:  256 32-bit loads of offsets 0, 4, ..., 1020 into one register
//   block_store: 256 32-bit stores of one register to the same offsets
//   block_lea:   the same 256 instructions as address computations, touching no memory
//   block_empty: nothing between entering and leaving
// All 256 instructions of the three bodies have one encoded length. Where the bodies are written
// out at run time, blocks_prepare puts them in place; elsewhere it does nothing. It must run
// before the first loop and may run again.
#pragma once

#include "platform.h"

#define BLOCK_BYTES 1024
#define BLOCK_ACCESSES 256

extern "C" {
void block_load(far_ptr block);
void block_store(far_ptr block);
void block_lea(far_ptr block);
void block_empty(far_ptr block);
void blocks_prepare(void);
}
