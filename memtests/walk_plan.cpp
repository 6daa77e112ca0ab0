// The passes per call of the Linux walks and the lines they are written with.
#include "walk_plan.h"

// Turns an area's size, the access width, the timer's divisor and the cache levels into two
// choices: how many passes a call makes, and whether a written line covers blocks or whole passes.
// No state is kept between calls.
#define BLOCK_ACCESS_BYTES 1024
#define TIMER_HZ 1193180u

// The product needs 64 bits from a divisor of 430 up; 65536 gives 549254 accesses.
uint32_t walk_call_accesses(uint32_t timer_divisor) {
    // A hundredth of the tick in nanoseconds: divisor * 10^9 / 1193180 / 100.
    return (uint32_t)((uint64_t)timer_divisor * 10000000u / TIMER_HZ);
}

// Accesses of a block at the width: 256 at 32 bits, 16 at 512.
static uint32_t block_accesses(uint16_t bits) { return BLOCK_ACCESS_BYTES / (bits / 8u); }

int32_t walk_passes_per_call(int32_t blocks, uint16_t bits, uint32_t timer_divisor) {
    if (blocks < 1) return 1;
    const uint64_t pass = (uint64_t)blocks * block_accesses(bits);
    const uint64_t passes = walk_call_accesses(timer_divisor) / pass;
    // At that divisor, 4 blocks of 32-bit accesses (1024 a pass) get 536 passes.
    return passes < 1 ? 1 : (int32_t)passes;
}

walk_plan plan_walk(int32_t blocks, uint16_t bits, uint32_t private_kilobytes) {
    if (blocks < 1 || (uint32_t)blocks > private_kilobytes) return {WALK_AS_BUILT, 0};
    const uint32_t per_block = block_accesses(bits);
    const uint64_t pass = (uint64_t)blocks * per_block;
    if (pass > WALK_LINE_ACCESSES)
        return {WALK_UNIT_BLOCK, (uint16_t)(WALK_LINE_ACCESSES / per_block)};
    // Doubling keeps the count a power of two: 3 blocks at 32 bits, 768 accesses, take 2 passes,
    // 1536 in all.
    uint16_t passes = 1;
    while (passes * pass < WALK_LINE_ACCESSES) passes = (uint16_t)(passes * 2);
    return {WALK_UNIT_PASS, passes};
}

uint32_t private_cache_kilobytes(const pf_cache* levels, int count) {
    // Stays 0 if no first-level data cache gives its sharing, which leads to the fallback size.
    uint16_t first_sharing = 0;
    for (int i = 0; i < count; i++) {
        if (levels[i].level == 1 && levels[i].kind == PF_CACHE_DATA)
            first_sharing = levels[i].sharing;
    }
    uint32_t largest = 0;
    if (first_sharing != 0) {
        for (int i = 0; i < count; i++) {
            const pf_cache& c = levels[i];
            if (c.kind == PF_CACHE_OTHER || c.sharing == 0 || c.sharing > first_sharing) continue;
            if (c.kilobytes > largest) largest = c.kilobytes;
        }
    }
    return largest != 0 ? largest : PRIVATE_CACHE_UNKNOWN_KB;
}
