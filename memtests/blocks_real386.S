// The block bodies for the MS-DOS build (16-bit real mode on a 386, called from gcc -m16 code
// with calll). Every body instruction addresses DS:BX plus a displacement forced to its 16-bit
// form ({disp16}), offset 0 and those below 128 included, so that loads, stores and their lea
// twins are all five bytes long (66 8B/89/8D 87 d16).

// Entry: the far pointer argument (offset, then segment) at 4(%esp), above the return address;
// DS is our segment. Saves DS and BX, loads the block's base into DS:BX, and puts both back.
// Clobbers: eax (loaded or computed; the stores write whatever it holds). Leaves with retl.
.macro BLOCK name
    .p2align 4
    .globl \name
\name:
    pushw   %ds
    pushw   %bx
    ldsw    8(%esp), %bx
.endm

.macro END_BLOCK
    popw    %bx
    popw    %ds
    retl
.endm

    .code16
    .text

BLOCK block_load
    .set offset, 0
    .rept 256
    {disp16} movl offset(%bx), %eax
    .set offset, offset + 4
    .endr
END_BLOCK

BLOCK block_store
    .set offset, 0
    .rept 256
    {disp16} movl %eax, offset(%bx)
    .set offset, offset + 4
    .endr
END_BLOCK

BLOCK block_lea
    .set offset, 0
    .rept 256
    {disp16} leal offset(%bx), %eax
    .set offset, offset + 4
    .endr
END_BLOCK

BLOCK block_empty
END_BLOCK

    .section .note.GNU-stack, "", @progbits
