// What the core needs to know of the Linux layer's types.
#pragma once

#include <stdint.h>

typedef unsigned char* far_ptr;  // a plain pointer: the address space is flat
typedef void (*isr_addr)(void);  // vector 8 holds a function that the layer calls

// Areas of 32 MB and more are served here, so a block count needs 32 bits.
typedef int32_t block_count;

// A rate in whole units a second, as the sweep's summary sums and compares them: many cores'
// wide loads pass 2^32 kilobytes a second.
typedef int64_t integer_rate;

// A block routine walks the whole area in one call: the advance, the count and the branch per
// block are its own, in assembly, with nothing called or saved per block.
typedef void block_routine(far_ptr area, block_count blocks);

// The report's one character outside ASCII, as a Linux terminal expects it.
#define PF_MICRO_SIGN "\xC2\xB5"
// The summary's bar, in plain ASCII.
#define PF_BAR_CHAR "#"

// The default overhead loop: throughput. On an out-of-order core the lea twins of the
// bandwidth loop run alongside the loads instead of adding to their cost.
#define PF_MEM_BANDWIDTH_DEFAULT 0

// The simulated PC sees the machine taken from the program: ticks lost, processor time missing.
#define PF_SEES_MACHINE_TAKEN 1

// No instruction count to keep here: the compiler places v as it likes (see the DOS layer's).
#define PF_HOLD_IN_REGISTER(v) ((void)(v))

// The measuring loop's iteration limit comes from the environment, where a test can lower it.
#define PF_ITER_LIMIT_FIXED 0

// The arguments are UTF-8: a title cut at its limit must not split a character.
#define PF_TITLE_UTF8 1

static inline far_ptr far_align16(far_ptr p) { return p - ((uintptr_t)p & 15u); }
static inline far_ptr far_add(far_ptr p, uint32_t bytes) { return p + bytes; }
