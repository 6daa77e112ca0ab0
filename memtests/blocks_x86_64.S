// The walks over the test area for x86-64 (System V ABI): for each access width one per loop,
// each its body inside the same loop over the blocks. Every body instruction addresses base rdi
// plus a displacement forced to its 32-bit form ({disp32}), offset 0 and those below 128
// included, so that all accesses of a width, and their lea twins where the width has them, are
// of one length: 6 bytes at 32 bits, 7 at 64, 8 at 128 and 256, 10 at 512. Loads and stores
// are aligned: the area starts on a 64-byte boundary at widths above 32.

#define BLOCK_BYTES 1024
#define BLOCK_SHIFT 10

// Blocks a trip of the loop covers, for each width: 512 accesses, so that the advance, the count
// and the branch come once for 512 accesses at every width. At 512 bits a block is 16 loads,
// some 8 cycles, and bookkeeping per block would cost an eighth of that.
#define TRIP_32 2
#define TRIP_64 4
#define TRIP_128 8
#define TRIP_256 16
#define TRIP_512 32

// Entry: rdi = the area (its first block), esi = the blocks to walk, signed; none below 1.
// Runs the body on each block in turn. The loop covers `trip` blocks a turn, block k at
// rdi + k * 1024; a count that is no whole number of trips enters the first turn at the block
// that leaves a whole number after it, with rdi set back by the blocks passed over, so that the
// first block walked is the area's first. The entry is the loop's top plus the code of the
// blocks passed over: every block's code has one length, which END_WALK works out. The branches
// take their 32-bit form ({disp32}) also around the empty body, so that all the loops of a width
// are the same bytes apart from the body and that length.
// Saves nothing: rdi, rsi, rax, rcx and rdx are the routine's own under the ABI. Clobbers: rdi,
// esi, rax (loaded or computed at 32 and 64 bits; the stores write whatever it holds), ecx, edx,
// flags, and xmm0, ymm0 or zmm0 at the vector widths.
.macro WALK name, trip
    .p2align 6
    .globl \name
    .type \name, @function
\name:
    testl   %esi, %esi
    {disp32} jle 9f
    movl    %esi, %eax              // the blocks of the first turn to pass over: -count mod trip
    negl    %eax
    andl    $(\trip - 1), %eax
    addl    %eax, %esi              // whole trips now; the loop counts them down to 0
    movl    %eax, %ecx
    shll    $BLOCK_SHIFT, %ecx
    subq    %rcx, %rdi              // as if the area started that many blocks earlier
    movl    $.L\name\()_block_code, %edx
    imull   %edx, %eax              // their code, skipped at the entry
    leaq    1f(%rip), %rcx
    addq    %rcx, %rax
    jmpq    *%rax
    .p2align 6
1:
.endm

// vzeroupper: 1 for the AVX widths, whose walks leave the upper halves of the vector registers
// clean for the code around them, the empty walk as well (the same bookkeeping).
.macro END_WALK name, trip, vzeroupper
    .set .L\name\()_block_code, (. - 1b) / \trip
    addq    $(\trip * BLOCK_BYTES), %rdi
    subl    $\trip, %esi
    {disp32} jnz 1b
    .if \vzeroupper
    vzeroupper
    .endif
9:
    ret
    .size \name, . - \name
.endm

// The body of one trip: `insn` once for every offset from 0 by `step` bytes over `trip` blocks;
// the instruction names its displacement `offset`, set before each copy.
.macro TRIP_BODY trip, step, insn:vararg
    .set offset, 0
    .rept (\trip * BLOCK_BYTES) / \step
    \insn
    .set offset, offset + \step
    .endr
.endm

    .text

// 32 bits: general registers, eax.
WALK walk32_load, TRIP_32
    TRIP_BODY TRIP_32, 4, {disp32} movl offset(%rdi), %eax
END_WALK walk32_load, TRIP_32, 0

WALK walk32_store, TRIP_32
    TRIP_BODY TRIP_32, 4, {disp32} movl %eax, offset(%rdi)
END_WALK walk32_store, TRIP_32, 0

WALK walk32_lea, TRIP_32
    TRIP_BODY TRIP_32, 4, {disp32} leal offset(%rdi), %eax
END_WALK walk32_lea, TRIP_32, 0

WALK walk32_empty, TRIP_32
END_WALK walk32_empty, TRIP_32, 0

// 64 bits: general registers, rax.
WALK walk64_load, TRIP_64
    TRIP_BODY TRIP_64, 8, {disp32} movq offset(%rdi), %rax
END_WALK walk64_load, TRIP_64, 0

WALK walk64_store, TRIP_64
    TRIP_BODY TRIP_64, 8, {disp32} movq %rax, offset(%rdi)
END_WALK walk64_store, TRIP_64, 0

WALK walk64_lea, TRIP_64
    TRIP_BODY TRIP_64, 8, {disp32} leaq offset(%rdi), %rax
END_WALK walk64_lea, TRIP_64, 0

WALK walk64_empty, TRIP_64
END_WALK walk64_empty, TRIP_64, 0

// 128 bits: SSE2, xmm0. No twins: no vector instruction computes an address without touching
// memory, so the widths from here on have no bandwidth loop.
WALK walk128_load, TRIP_128
    TRIP_BODY TRIP_128, 16, {disp32} movdqa offset(%rdi), %xmm0
END_WALK walk128_load, TRIP_128, 0

WALK walk128_store, TRIP_128
    TRIP_BODY TRIP_128, 16, {disp32} movdqa %xmm0, offset(%rdi)
END_WALK walk128_store, TRIP_128, 0

WALK walk128_empty, TRIP_128
END_WALK walk128_empty, TRIP_128, 0

// 256 bits: AVX2, ymm0.
WALK walk256_load, TRIP_256
    TRIP_BODY TRIP_256, 32, {disp32} vmovdqa offset(%rdi), %ymm0
END_WALK walk256_load, TRIP_256, 1

WALK walk256_store, TRIP_256
    TRIP_BODY TRIP_256, 32, {disp32} vmovdqa %ymm0, offset(%rdi)
END_WALK walk256_store, TRIP_256, 1

WALK walk256_empty, TRIP_256
END_WALK walk256_empty, TRIP_256, 1

// 512 bits: AVX-512F, zmm0.
WALK walk512_load, TRIP_512
    TRIP_BODY TRIP_512, 64, {disp32} vmovdqa64 offset(%rdi), %zmm0
END_WALK walk512_load, TRIP_512, 1

WALK walk512_store, TRIP_512
    TRIP_BODY TRIP_512, 64, {disp32} vmovdqa64 %zmm0, offset(%rdi)
END_WALK walk512_store, TRIP_512, 1

WALK walk512_empty, TRIP_512
END_WALK walk512_empty, TRIP_512, 1

// blocks_prepare: the bodies above are assembled in place; nothing to do.
    .globl blocks_prepare
    .type blocks_prepare, @function
blocks_prepare:
    ret
    .size blocks_prepare, . - blocks_prepare

    .section .note.GNU-stack, "", @progbits
