// The block bodies for x86-64 (System V ABI). Every body instruction addresses base rbx plus a
// displacement forced to its 32-bit form ({disp32}), offset 0 and those below 128 included, so
// that loads, stores and their lea twins are all six bytes long.

// Entry: rdi = the block's base. Saves rbx (the addressing state the base replaces) and puts
// it back. Clobbers: eax (loaded or computed; the stores write whatever it holds).
.macro BLOCK name
    .p2align 6
    .globl \name
    .type \name, @function
\name:
    pushq   %rbx
    movq    %rdi, %rbx
.endm

.macro END_BLOCK name
    popq    %rbx
    ret
    .size \name, . - \name
.endm

    .text

BLOCK block_load
    .set offset, 0
    .rept 256
    {disp32} movl offset(%rbx), %eax
    .set offset, offset + 4
    .endr
END_BLOCK block_load

BLOCK block_store
    .set offset, 0
    .rept 256
    {disp32} movl %eax, offset(%rbx)
    .set offset, offset + 4
    .endr
END_BLOCK block_store

BLOCK block_lea
    .set offset, 0
    .rept 256
    {disp32} leal offset(%rbx), %eax
    .set offset, offset + 4
    .endr
END_BLOCK block_lea

BLOCK block_empty
END_BLOCK block_empty

// blocks_prepare: the bodies above are assembled in place; nothing to do.
    .globl blocks_prepare
    .type blocks_prepare, @function
blocks_prepare:
    ret
    .size blocks_prepare, . - blocks_prepare

    .section .note.GNU-stack, "", @progbits
