// Walks written at run time: the walk of an access width as built (walks_*.S), with the line of
// a plan in place of its one-block body (walk_plan.h). Where a processor has no writer, every
// area is walked as built.
#pragma once

#include <stddef.h>

#include "blocks.h"
#include "walk_plan.h"

// Whether this processor's walks can be written at run time.
extern const bool walk_writer_present;

// The bytes that write_walk takes for walk, one of the routines of the width of bits, with plan's
// line over an area of blocks blocks; 0 where there is nothing to write (WALK_AS_BUILT, or no
// writer).
size_t walk_code_bytes(block_routine* walk, uint16_t bits, walk_plan plan, int32_t blocks);

// Writes that walk at out, which lies on a 64-byte boundary, to be run there: its head, its line
// (every access of the line, the body's own instruction with its offset set; none for the
// empty walk) and its tail, with their fields set. Returns the bytes written, or 0 when that
// takes more than room. The code is position independent: it may be copied, 64 bytes at a
// time, and still runs where it lands.
size_t write_walk(unsigned char* out, size_t room, block_routine* walk, uint16_t bits,
                  walk_plan plan, int32_t blocks);

// The bytes of a walk as built, from its first instruction to its return: what a placement
// probe copies.
size_t built_walk_bytes(block_routine* walk, uint16_t bits);
