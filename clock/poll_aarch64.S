// WAIT_CLOCK and TIME_CLOCK for AArch64 (AAPCS64). Each poll loads the low half of ticks
// afresh from memory; the timer signal can come between any two instructions.

    .text

// void WAIT_CLOCK(void)
// Returns at the first poll that sees the low half of ticks differ from its value on entry.
// Clobbers: x1, w2, w3, flags.
    .globl WAIT_CLOCK
    .type WAIT_CLOCK, %function
WAIT_CLOCK:
    adrp    x1, ticks
    add     x1, x1, :lo12:ticks
    ldrh    w2, [x1]
1:  ldrh    w3, [x1]
    cmp     w3, w2
    b.eq    1b
    ret
    .size WAIT_CLOCK, . - WAIT_CLOCK

// int32_t TIME_CLOCK(void)
// Returns in w0 the number of polls that saw the low half unchanged; the poll that sees the
// edge is not counted, so an edge before the first comparison gives 0. The counter lives in
// w0 throughout. Clobbers: x1, w2, w3, flags.
    .globl TIME_CLOCK
    .type TIME_CLOCK, %function
TIME_CLOCK:
    adrp    x1, ticks
    add     x1, x1, :lo12:ticks
    ldrh    w2, [x1]
    mov     w0, #0
    ldrh    w3, [x1]
    cmp     w3, w2
    b.ne    2f
1:  add     w0, w0, #1
    ldrh    w3, [x1]
    cmp     w3, w2
    b.eq    1b
2:  ret
    .size TIME_CLOCK, . - TIME_CLOCK

    .section .note.GNU-stack, "", %progbits
