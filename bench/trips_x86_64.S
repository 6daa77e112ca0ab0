// Loops of the form the walks had before they turned once a block: a turn of `trip` blocks,
// every access with its 32-bit displacement, for the placement probe's evidence of how the
// length of a turn moves the rate from beyond the core's own caches. Two more at 32 bits and 2
// blocks a turn take 7 and 8 bytes an access (a REX prefix; and a segment prefix as well), so
// that only the instructions' lengths and so their addresses differ. The turn's top starts a
// cache line, as the walks' did.
//
// Entry: rdi = the area, esi = its blocks (a multiple of trip), edx = the passes, both at least
// 1. Clobbers: rdi, esi, edx, rax or r10d, xmm0, ymm0 or zmm0, r8, r9, flags. The AVX loops end with
// vzeroupper. Each ends at a symbol of its name with _end after it.

.macro TRIP name, trip, step, vzeroupper, prefix, insn:vararg
    .p2align 6, 0xcc
    .globl \name
    .type \name, @function
\name:
    movq    %rdi, %r8
    movl    %esi, %r9d
    .p2align 6
1:
    .set offset, 0
    .rept (1024 * \trip) / \step
    .ifnb \prefix
    .byte   \prefix
    .endif
    \insn
    .set offset, offset + \step
    .endr
    addq    $(1024 * \trip), %rdi
    subl    $\trip, %esi
    jnz     1b
    movq    %r8, %rdi
    movl    %r9d, %esi
    decl    %edx
    jnz     1b
    .if \vzeroupper
    vzeroupper
    .endif
    ret
    .size \name, . - \name
    .globl \name\()_end
\name\()_end:
.endm

// Stores of 256 or 512 bits with a turn of n accesses, less than a block (no walk's shape: a
// block's accesses are written out with nothing between), for the evidence beside likwid-bench's
// store kernels, whose turns are that short. Entry and clobbers as TRIP's.
.macro TURN name, n, step, insn:vararg
    .p2align 6, 0xcc
    .globl \name
    .type \name, @function
\name:
    movq    %rdi, %r8
    movl    %esi, %r9d
    shll    $10, %esi
    .p2align 6
1:
    .set offset, 0
    .rept \n
    \insn
    .set offset, offset + \step
    .endr
    addq    $(\n * \step), %rdi
    subl    $(\n * \step), %esi
    jnz     1b
    movq    %r8, %rdi
    movl    %r9d, %esi
    shll    $10, %esi
    decl    %edx
    jnz     1b
    vzeroupper
    ret
    .size \name, . - \name
    .globl \name\()_end
\name\()_end:
.endm

    .text
.irp n, 4, 8, 16
TURN turn\n\()_256_store, \n, 32, {disp32} vmovdqa %ymm0, offset(%rdi)
TURN turn\n\()_512_store, \n, 64, {disp32} vmovdqa64 %zmm0, offset(%rdi)
.endr
.irp trip, 1, 2, 4, 8, 16, 32
TRIP trip\trip\()_32_load, \trip, 4, 0, , {disp32} movl offset(%rdi), %eax
TRIP trip\trip\()_32_store, \trip, 4, 0, , {disp32} movl %eax, offset(%rdi)
TRIP trip\trip\()_64_load, \trip, 8, 0, , {disp32} movq offset(%rdi), %rax
TRIP trip\trip\()_64_store, \trip, 8, 0, , {disp32} movq %rax, offset(%rdi)
TRIP trip\trip\()_128_load, \trip, 16, 0, , {disp32} movdqa offset(%rdi), %xmm0
TRIP trip\trip\()_128_store, \trip, 16, 0, , {disp32} movdqa %xmm0, offset(%rdi)
TRIP trip\trip\()_256_load, \trip, 32, 1, , {disp32} vmovdqa offset(%rdi), %ymm0
TRIP trip\trip\()_256_store, \trip, 32, 1, , {disp32} vmovdqa %ymm0, offset(%rdi)
TRIP trip\trip\()_512_load, \trip, 64, 1, , {disp32} vmovdqa64 offset(%rdi), %zmm0
TRIP trip\trip\()_512_store, \trip, 64, 1, , {disp32} vmovdqa64 %zmm0, offset(%rdi)
.endr
TRIP trip2len7_32_load, 2, 4, 0, , {disp32} movl offset(%rdi), %r10d
TRIP trip2len7_32_store, 2, 4, 0, , {disp32} movl %r10d, offset(%rdi)
TRIP trip2len8_32_load, 2, 4, 0, 0x3e, {disp32} movl offset(%rdi), %r10d
TRIP trip2len8_32_store, 2, 4, 0, 0x3e, {disp32} movl %r10d, offset(%rdi)

    .section .note.GNU-stack, "", @progbits
