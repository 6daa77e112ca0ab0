// The latency test's two loops for AArch64 (AAPCS64), alike but for the chain's loads. A pass is
// 64 loads written out one after another, each `ldr x9, [x9]`: the element in hand holds the
// address of the next, so each load waits for the one before it. All are four bytes, which the
// entry part-way into the first pass relies on.

#define CHAIN_LOADS 64

// Entry: x0 = the chain's head, w1 = passes a trip (at least 1), w2 = loads the first pass skips
// (below 64), w3 = the finishing tick count, w4 = the count, negative.
// Before every trip, reads the tick count in one access and ends when it is no longer below w3
// (the sign of the wrapped difference); after every trip, counts w4 up and ends at 0. A trip
// enters its first pass skip loads in, then makes the rest whole: at its end the chain is back
// at its head, since a trip loads every element once.
// Saves nothing: x0 to x15 are the routine's own under the ABI. Clobbers: x9 to x13, flags.
// Returns the count in w0.
.macro CHAIN_LOOP name, loads
    .p2align 6
    .globl \name
    .type \name, %function
\name:
    mov     x9, x0                  // the element in hand
    adrp    x11, :got:ticks
    ldr     x11, [x11, :got_lo12:ticks]
    adr     x10, 2f                 // the first pass's entry
.if \loads
    add     x10, x10, w2, uxtw #2   // past the loads it skips
.endif
1:  ldr     w12, [x11]
    sub     w12, w12, w3
    tbz     w12, #31, 3f
    mov     w13, w1
    br      x10
    .p2align 4
2:
.if \loads
    .rept CHAIN_LOADS
    ldr     x9, [x9]
    .endr
.endif
    subs    w13, w13, #1
    b.ne    2b
    adds    w4, w4, #1
    b.ne    1b
3:  mov     w0, w4
    ret
    .size \name, . - \name
.endm

    .text
    CHAIN_LOOP chain_loads, 1
    CHAIN_LOOP chain_empty, 0

    .section .note.GNU-stack, "", @progbits
