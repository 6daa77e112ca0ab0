// WAIT_CLOCK and TIME_CLOCK for the MS-DOS build (16-bit real mode, called from gcc -m16 code
// with calll). Each poll reads the low half of ticks afresh from memory at DS (our segment in the
// main line); the timer interrupt can come between any two instructions.

    .code16
    .text

// void WAIT_CLOCK(void)
// Returns at the first poll that sees the low half of ticks differ from its value on entry.
// Clobbers: ax, flags. Leaves with retl.
    .globl WAIT_CLOCK
WAIT_CLOCK:
    movw    ticks, %ax
1:  cmpw    ticks, %ax
    je      1b
    retl

// int32_t TIME_CLOCK(void)
// Returns in eax the number of polls that saw the low half unchanged; the poll that sees the
// edge is not counted, so an edge before the first comparison gives 0. The counter lives in
// eax throughout. Clobbers: dx, flags. Leaves with retl.
    .globl TIME_CLOCK
TIME_CLOCK:
    movw    ticks, %dx
    xorl    %eax, %eax
    cmpw    ticks, %dx
    jne     2f
1:  incl    %eax
    cmpw    ticks, %dx
    je      1b
2:  retl

    .section .note.GNU-stack, "", @progbits
