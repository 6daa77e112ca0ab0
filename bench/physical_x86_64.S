// The wider kernels of kestrel_physical on x86-64: aligned loads and stores of 64 to 512 bits
// from the L1 cache, 512 of them a loop turn, over a 16 KB buffer and round again.
//
// Entry: rdi = turns (at least 1), rsi = the buffer, 16 KB on a 4 KB boundary.
// The loads spread over eight destination registers, so that nothing but the load ports limits
// them; the stores write one register. Saves rbx (a load destination). Clobbers: rax, rcx, rdx,
// rdi, r8-r11, xmm0-7 (ymm, zmm), flags. The AVX kernels end with vzeroupper.

#define BUFFER_BYTES 16384

.macro LOADS name, step, insn, vzeroupper, r0, r1, r2, r3, r4, r5, r6, r7
    .p2align 6
    .globl \name
    .type \name, @function
\name:
    pushq   %rbx
1:
    .set off, 0
    .rept 64
    .irp reg, \r0, \r1, \r2, \r3, \r4, \r5, \r6, \r7
    \insn   off(%rsi), \reg
    .set off, (off + \step) % BUFFER_BYTES
    .endr
    .endr
    decq    %rdi
    jnz     1b
    .if \vzeroupper
    vzeroupper
    .endif
    popq    %rbx
    ret
    .size \name, . - \name
.endm

.macro STORES name, step, insn, vzeroupper, reg
    .p2align 6
    .globl \name
    .type \name, @function
\name:
1:
    .set off, 0
    .rept 512
    \insn   \reg, off(%rsi)
    .set off, (off + \step) % BUFFER_BYTES
    .endr
    decq    %rdi
    jnz     1b
    .if \vzeroupper
    vzeroupper
    .endif
    ret
    .size \name, . - \name
.endm

    .text
LOADS loads64, 8, movq, 0, %rax, %rbx, %rcx, %rdx, %r8, %r9, %r10, %r11
STORES stores64, 8, movq, 0, %rax
LOADS loads128, 16, movdqa, 0, %xmm0, %xmm1, %xmm2, %xmm3, %xmm4, %xmm5, %xmm6, %xmm7
STORES stores128, 16, movdqa, 0, %xmm0
LOADS loads256, 32, vmovdqa, 1, %ymm0, %ymm1, %ymm2, %ymm3, %ymm4, %ymm5, %ymm6, %ymm7
STORES stores256, 32, vmovdqa, 1, %ymm0
LOADS loads512, 64, vmovdqa64, 1, %zmm0, %zmm1, %zmm2, %zmm3, %zmm4, %zmm5, %zmm6, %zmm7
STORES stores512, 64, vmovdqa64, 1, %zmm0

    .section .note.GNU-stack, "", @progbits
