// The walks over the test area for AArch64 (AAPCS64), one per loop, each its body inside the
// same loop over the blocks. Every body instruction is four bytes: ldr/str of w2 at x0 plus an
// unsigned immediate offset, and the add twin computing the same address into w2.

#define BLOCK_BYTES 1024

// Entry: x0 = the area (its first block), w1 = the blocks to walk, signed; none below 1.
// Runs the body on each block in turn, x0 at its base; per block only the advance, the count
// and the branch back.
// Saves nothing: x0 to x2 are the routine's own under the ABI. Clobbers: x0, w1, w2 (loaded or
// computed; the stores write whatever it holds), flags.
.macro WALK name
    .p2align 6
    .globl \name
    .type \name, %function
\name:
    cmp     w1, #0
    b.gt    1f
    ret
1:
.endm

.macro END_WALK name
    add     x0, x0, #BLOCK_BYTES
    subs    w1, w1, #1
    b.ne    1b
    ret
    .size \name, . - \name
.endm

    .text

WALK walk_load
    .set offset, 0
    .rept 256
    ldr     w2, [x0, #offset]
    .set offset, offset + 4
    .endr
END_WALK walk_load

WALK walk_store
    .set offset, 0
    .rept 256
    str     w2, [x0, #offset]
    .set offset, offset + 4
    .endr
END_WALK walk_store

WALK walk_lea
    .set offset, 0
    .rept 256
    add     w2, w0, #offset
    .set offset, offset + 4
    .endr
END_WALK walk_lea

WALK walk_empty
END_WALK walk_empty

// blocks_prepare: the bodies above are assembled in place; nothing to do.
    .globl blocks_prepare
    .type blocks_prepare, %function
blocks_prepare:
    ret
    .size blocks_prepare, . - blocks_prepare

    .section .note.GNU-stack, "", %progbits
