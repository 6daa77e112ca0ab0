// The walks over the test area for x86-64 (System V ABI), one per loop, each its body inside
// the same loop over the blocks. Every body instruction addresses base rdi plus a displacement
// forced to its 32-bit form ({disp32}), offset 0 and those below 128 included, so that loads,
// stores and their lea twins are all six bytes long.

#define BLOCK_BYTES 1024

// Entry: rdi = the area (its first block), esi = the blocks to walk, signed; none below 1.
// Runs the body on each block in turn, rdi at its base; per block only the advance, the count
// and the branch back. The branch takes its 32-bit form ({disp32}) also around the empty body,
// so that all four loops are the same bytes apart from the body.
// Saves nothing: rdi and rsi are the routine's own under the ABI. Clobbers: rdi, esi, eax
// (loaded or computed; the stores write whatever it holds), flags.
.macro WALK name
    .p2align 6
    .globl \name
    .type \name, @function
\name:
    testl   %esi, %esi
    jg      1f
    ret
1:
.endm

.macro END_WALK name
    addq    $BLOCK_BYTES, %rdi
    decl    %esi
    {disp32} jnz 1b
    ret
    .size \name, . - \name
.endm

    .text

WALK walk_load
    .set offset, 0
    .rept 256
    {disp32} movl offset(%rdi), %eax
    .set offset, offset + 4
    .endr
END_WALK walk_load

WALK walk_store
    .set offset, 0
    .rept 256
    {disp32} movl %eax, offset(%rdi)
    .set offset, offset + 4
    .endr
END_WALK walk_store

WALK walk_lea
    .set offset, 0
    .rept 256
    {disp32} leal offset(%rdi), %eax
    .set offset, offset + 4
    .endr
END_WALK walk_lea

WALK walk_empty
END_WALK walk_empty

// blocks_prepare: the bodies above are assembled in place; nothing to do.
    .globl blocks_prepare
    .type blocks_prepare, @function
blocks_prepare:
    ret
    .size blocks_prepare, . - blocks_prepare

    .section .note.GNU-stack, "", @progbits
