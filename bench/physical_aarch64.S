// The wider kernels of kestrel_physical on AArch64: loads and stores of 64 and 128 bits from
// the L1 cache, 512 of them a loop turn, over a 16 KB buffer and round again.
//
// Entry: x0 = turns (at least 1), x1 = the buffer, 16 KB on a 4 KB boundary.
// The loads spread over eight destination registers, so that nothing but the load ports limits
// them; the stores write one register. Saves nothing. Clobbers: x0, x2-x9, q0-q7, flags.

#define BUFFER_BYTES 16384

.macro LOADS name, step, r0, r1, r2, r3, r4, r5, r6, r7
    .p2align 6
    .globl \name
    .type \name, %function
\name:
1:
    .set off, 0
    .rept 64
    .irp reg, \r0, \r1, \r2, \r3, \r4, \r5, \r6, \r7
    ldr     \reg, [x1, #off]
    .set off, (off + \step) % BUFFER_BYTES
    .endr
    .endr
    subs    x0, x0, #1
    b.ne    1b
    ret
    .size \name, . - \name
.endm

.macro STORES name, step, reg
    .p2align 6
    .globl \name
    .type \name, %function
\name:
1:
    .set off, 0
    .rept 512
    str     \reg, [x1, #off]
    .set off, (off + \step) % BUFFER_BYTES
    .endr
    subs    x0, x0, #1
    b.ne    1b
    ret
    .size \name, . - \name
.endm

    .text
LOADS loads64, 8, x2, x3, x4, x5, x6, x7, x8, x9
STORES stores64, 8, x2
LOADS loads128, 16, q0, q1, q2, q3, q4, q5, q6, q7
STORES stores128, 16, q0

    .section .note.GNU-stack, "", %progbits
