// The plain loops of kestrel_reference and kestrel_placement on AArch64: for each access width a
// loop of loads and one of stores, one 1 KB block a turn, the accesses written out at offsets 0
// to 1020, then the advance, the count and the branch. Nothing here is shared with the
// program's walks, which they check.
//
// Entry: x0 = the area, w1 = its blocks, at least 1. Clobbers: x0, w1, flags, and w2, x2 or q0
// (loaded; the stores write whatever it holds). Each ends at a symbol of its name with _end
// after it.

.macro PLAIN name, step, insn:vararg
    .p2align 6
    .globl \name
    .type \name, %function
\name:
1:
    .set offset, 0
    .rept 1024 / \step
    \insn
    .set offset, offset + \step
    .endr
    add     x0, x0, #1024
    subs    w1, w1, #1
    b.ne    1b
    ret
    .size \name, . - \name
    .globl \name\()_end
\name\()_end:
.endm

    .text
PLAIN plain32_load, 4, ldr w2, [x0, #offset]
PLAIN plain32_store, 4, str w2, [x0, #offset]
PLAIN plain64_load, 8, ldr x2, [x0, #offset]
PLAIN plain64_store, 8, str x2, [x0, #offset]
PLAIN plain128_load, 16, ldr q0, [x0, #offset]
PLAIN plain128_store, 16, str q0, [x0, #offset]

    .section .note.GNU-stack, "", %progbits
