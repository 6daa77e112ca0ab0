// The block bodies for AArch64 (AAPCS64). Every body instruction is four bytes: ldr/str of w1
// at x0 plus an unsigned immediate offset, and the add twin computing the same address into w1.

// Entry: x0 = the block's base, which the body uses as it stands (nothing to save).
// Clobbers: w1 (loaded or computed; the stores write whatever it holds).
.macro BLOCK name
    .p2align 6
    .globl \name
    .type \name, %function
\name:
.endm

.macro END_BLOCK name
    ret
    .size \name, . - \name
.endm

    .text

BLOCK block_load
    .set offset, 0
    .rept 256
    ldr     w1, [x0, #offset]
    .set offset, offset + 4
    .endr
END_BLOCK block_load

BLOCK block_store
    .set offset, 0
    .rept 256
    str     w1, [x0, #offset]
    .set offset, offset + 4
    .endr
END_BLOCK block_store

BLOCK block_lea
    .set offset, 0
    .rept 256
    add     w1, w0, #offset
    .set offset, offset + 4
    .endr
END_BLOCK block_lea

BLOCK block_empty
END_BLOCK block_empty

// blocks_prepare: the bodies above are assembled in place; nothing to do.
    .globl blocks_prepare
    .type blocks_prepare, %function
blocks_prepare:
    ret
    .size blocks_prepare, . - blocks_prepare

    .section .note.GNU-stack, "", %progbits
