// WAIT_CLOCK and TIME_CLOCK for x86-64 (System V ABI). Each poll reads the low half of ticks
// afresh from memory; the timer signal can come between any two instructions.

    .text

// void WAIT_CLOCK(void)
// Returns at the first poll that sees the low half of ticks differ from its value on entry.
// Clobbers: eax, flags.
    .globl WAIT_CLOCK
    .type WAIT_CLOCK, @function
WAIT_CLOCK:
    movzwl  ticks(%rip), %eax
1:  cmpw    ticks(%rip), %ax
    je      1b
    ret
    .size WAIT_CLOCK, . - WAIT_CLOCK

// int32_t TIME_CLOCK(void)
// Returns in eax the number of polls that saw the low half unchanged; the poll that sees the
// edge is not counted, so an edge before the first comparison gives 0. The counter lives in
// eax throughout. Clobbers: edx, flags.
    .globl TIME_CLOCK
    .type TIME_CLOCK, @function
TIME_CLOCK:
    movzwl  ticks(%rip), %edx
    xorl    %eax, %eax
    cmpw    ticks(%rip), %dx
    jne     2f
1:  incl    %eax
    cmpw    ticks(%rip), %dx
    je      1b
2:  ret
    .size TIME_CLOCK, . - TIME_CLOCK

    .section .note.GNU-stack, "", @progbits
