// How the Linux loops walk an area, as pure functions of the area, the access width, the caches
// and the tick: the passes one call of a walk makes, and the lines of the walks written at run
// time (memtests/walk_writer.h) where the core's own caches hold the area.
#pragma once

#include <stdint.h>

#include "platform.h"

// The accesses that a written line holds at least (and, as whole passes, fewer than twice as
// many): its advance, count and branch, about a cycle, then come once for 1024 accesses, some
// 256 cycles of 32-bit loads from the first-level cache. The walks as built turn once a block,
// 16 accesses at 512 bits: a loop of more distinct accesses streams more slowly from beyond the
// core's own caches (bench/results/walk_placement.md).
#define WALK_LINE_ACCESSES 1024

// The most accesses one call of a walk makes in a hundredth of a tick of timer_divisor (1 to
// 65536) periods of the 1193180 Hz timer, taken at one a nanosecond: the overrun of the
// measuring loop's last call then stays within the tick that TIME_CLOCK resolves, wherever an
// access takes a nanosecond or less (on this project's machines a tenth to a half of that in
// the caches, where several passes a call matter).
uint32_t walk_call_accesses(uint32_t timer_divisor);

// The passes that one call of a walk makes over an area of blocks blocks (1 KB each) at bits
// per access: as many whole passes as walk_call_accesses allows, and never fewer than one. An
// area with no block (blocks below 1) is one pass a call, as every iteration was.
int32_t walk_passes_per_call(int32_t blocks, uint16_t bits, uint32_t timer_divisor);

// The timer's divisor at a tick scale of 1 to 32768: 65536 / scale, as SET_CLOCK_RATE programs it
// (its 0 for scale 1 counts 65536).
static inline uint32_t timer_divisor_of(uint16_t scale) {
    return 65536u / (scale == 0 ? 1u : scale);
}

// What a written line covers: blocks of the area, or whole passes over it.
enum walk_unit : uint8_t {
    WALK_AS_BUILT,    // no line written: the table's walk, one block a line
    WALK_UNIT_BLOCK,  // a line of line_units blocks; a pass enters its first line part way
    WALK_UNIT_PASS,   // a line of line_units whole passes, over the same blocks
};
struct walk_plan {
    walk_unit unit;
    uint16_t line_units;  // a power of two, 1 to 64; 0 for WALK_AS_BUILT
};

// The plan for an area of blocks blocks at bits per access, where the core has caches of its own
// of private_kilobytes at most: written lines of WALK_LINE_ACCESSES for an area that fits them
// (whole passes where a pass has no more accesses than that), the walk as built for a larger
// area or one with no block.
walk_plan plan_walk(int32_t blocks, uint16_t bits, uint32_t private_kilobytes);

// The largest cache that the core has to itself, from the levels the system describes: a data
// or unified level shared by no more processors than the first-level data cache. Where no such
// level is known, 256, the smallest second-level cache of today's x86-64 and AArch64 cores.
uint32_t private_cache_kilobytes(const pf_cache* levels, int count);
#define PRIVATE_CACHE_UNKNOWN_KB 256
