// The walks over the test area for AArch64 (AAPCS64): for each access width one per loop, each
// its body inside the same loop over the blocks. Every body instruction is four bytes: ldr/str
// at x0 plus an unsigned immediate offset (of w7 at 32 bits, x7 at 64, q0 at 128), and at 32 and
// 64 bits the add twin computing the same address into w7 or x7. Loads and stores are aligned:
// the area starts on a 64-byte boundary at widths above 32.

#include "block_layout.h"
#define BLOCK_SHIFT 10

// Blocks a trip of the loop covers, for each width: 512 accesses, so that the advance, the count
// and the branch come once for 512 accesses at every width. The twins' add takes an offset of
// at most 4095, which a trip of 64-bit accesses stays within.
#define TRIP_32 2
#define TRIP_64 4
#define TRIP_128 8

// Entry: x0 = the area (its first block), w1 = its blocks, w2 = the passes to make over it,
// both signed; nothing is walked when either is below 1. Runs the body on each block in turn,
// pass after pass. The loop covers `trip` blocks a turn, block k at x0 + k * 1024; a count that
// is no whole number of trips enters the first turn of each pass at the block that leaves a
// whole number after it, with x0 set back by the blocks passed over, so that each pass starts
// at the area's first block. The entry is the loop's top plus the code of the blocks passed
// over: every block's code has one length, which END_WALK works out.
// Saves nothing: x0 to x7, x9 and x10 are the routine's own under the ABI. Clobbers: x0, w1,
// w2, x7 or q0 (loaded or computed; the stores write whatever it holds), x3 to x6, x9, x10,
// flags.
.macro WALK name, trip
    .p2align 6
    .globl \name
    .type \name, %function
\name:
    cmp     w1, #0
    b.le    9f
    cmp     w2, #0
    b.le    9f
    neg     w3, w1                  // the blocks of the first turn to pass over: -count mod trip
    and     w3, w3, #(\trip - 1)
    add     w1, w1, w3              // whole trips now; the loop counts them down to 0
    sub     x0, x0, x3, lsl #BLOCK_SHIFT  // as if the area started that many blocks earlier
    mov     x4, #.L\name\()_block_code
    adr     x5, 1f
    madd    x5, x3, x4, x5          // the loop's top past their code: every pass's entry
    mov     x6, #(\trip * BLOCK_BYTES)
    mov     x9, x0                  // where every pass starts, and its count of blocks
    mov     w10, w1
    br      x5
    .p2align 6
1:
.endm

.macro END_WALK name, trip
    .set .L\name\()_block_code, (. - 1b) / \trip
    add     x0, x0, x6
    subs    w1, w1, #\trip
    b.ne    1b
    mov     x0, x9                  // the next pass, from the start
    mov     w1, w10
    subs    w2, w2, #1
    b.eq    9f
    br      x5
9:
    ret
    .size \name, . - \name
.endm

// The body of one trip: `insn` once for every offset from 0 by `step` bytes over `trip` blocks;
// the instruction names its offset `offset`, set before each copy.
.macro TRIP_BODY trip, step, insn:vararg
    .set offset, 0
    .rept (\trip * BLOCK_BYTES) / \step
    \insn
    .set offset, offset + \step
    .endr
.endm

    .text

// 32 bits: w7.
WALK walk32_load, TRIP_32
    TRIP_BODY TRIP_32, 4, ldr w7, [x0, #offset]
END_WALK walk32_load, TRIP_32

WALK walk32_store, TRIP_32
    TRIP_BODY TRIP_32, 4, str w7, [x0, #offset]
END_WALK walk32_store, TRIP_32

WALK walk32_lea, TRIP_32
    TRIP_BODY TRIP_32, 4, add w7, w0, #offset
END_WALK walk32_lea, TRIP_32

WALK walk32_empty, TRIP_32
END_WALK walk32_empty, TRIP_32

// 64 bits: x7.
WALK walk64_load, TRIP_64
    TRIP_BODY TRIP_64, 8, ldr x7, [x0, #offset]
END_WALK walk64_load, TRIP_64

WALK walk64_store, TRIP_64
    TRIP_BODY TRIP_64, 8, str x7, [x0, #offset]
END_WALK walk64_store, TRIP_64

WALK walk64_lea, TRIP_64
    TRIP_BODY TRIP_64, 8, add x7, x0, #offset
END_WALK walk64_lea, TRIP_64

WALK walk64_empty, TRIP_64
END_WALK walk64_empty, TRIP_64

// 128 bits: NEON, q0. No twins: no vector instruction computes an address without touching
// memory, so this width has no bandwidth loop.
WALK walk128_load, TRIP_128
    TRIP_BODY TRIP_128, 16, ldr q0, [x0, #offset]
END_WALK walk128_load, TRIP_128

WALK walk128_store, TRIP_128
    TRIP_BODY TRIP_128, 16, str q0, [x0, #offset]
END_WALK walk128_store, TRIP_128

WALK walk128_empty, TRIP_128
END_WALK walk128_empty, TRIP_128

    .section .note.GNU-stack, "", %progbits
