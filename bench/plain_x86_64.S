// The plain loops of kestrel_reference and kestrel_placement on x86-64: for each access width a
// loop of loads and one of stores, one 1 KB block a turn, the accesses written out at offsets 0
// to 1020 as the assembler encodes them (its shortest forms), then the advance, the count and
// the branch. Nothing here is shared with the program's walks, which they check.
//
// Entry: rdi = the area, esi = its blocks, at least 1. Clobbers: rdi, esi, flags, and rax, xmm0,
// ymm0 or zmm0 (loaded; the stores write whatever it holds). The AVX loops end with vzeroupper.
// Each ends at a symbol of its name with _end after it, for a probe that copies it.

.macro PLAIN name, step, vzeroupper, insn:vararg
    .p2align 6
    .globl \name
    .type \name, @function
\name:
1:
    .set offset, 0
    .rept 1024 / \step
    \insn
    .set offset, offset + \step
    .endr
    addq    $1024, %rdi
    decl    %esi
    jnz     1b
    .if \vzeroupper
    vzeroupper
    .endif
    ret
    .size \name, . - \name
    .globl \name\()_end
\name\()_end:
.endm

    .text
PLAIN plain32_load, 4, 0, movl offset(%rdi), %eax
PLAIN plain32_store, 4, 0, movl %eax, offset(%rdi)
PLAIN plain64_load, 8, 0, movq offset(%rdi), %rax
PLAIN plain64_store, 8, 0, movq %rax, offset(%rdi)
PLAIN plain128_load, 16, 0, movdqa offset(%rdi), %xmm0
PLAIN plain128_store, 16, 0, movdqa %xmm0, offset(%rdi)
PLAIN plain256_load, 32, 1, vmovdqa offset(%rdi), %ymm0
PLAIN plain256_store, 32, 1, vmovdqa %ymm0, offset(%rdi)
PLAIN plain512_load, 64, 1, vmovdqa64 offset(%rdi), %zmm0
PLAIN plain512_store, 64, 1, vmovdqa64 %zmm0, offset(%rdi)

    .section .note.GNU-stack, "", @progbits
