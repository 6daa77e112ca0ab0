// The timer-interrupt handler for the MS-DOS build, in 16-bit real mode on a 386.

#include "pc_hw.h"

    .code16
    .text

// void clock_handler(void): IRQ 0, on vector 8.
// Entry: as an interrupt, interrupts off, any code interrupted; DS is unknown, so all data is
// reached through CS. Counts a tick first of all, with one instruction the main line can't
// split. Every tick_scale-th tick (with a previous handler on record) goes on to that handler,
// called as an interrupt would call it; it sends the end of interrupt itself. Every other tick
// gets our own non-specific EOI. Saves eax whole; changes no other register. Never enables
// interrupts, never calls DOS. Leaves with IRET.
    .globl clock_handler
clock_handler:
    incl    %cs:ticks
    pushl   %eax
    cmpl    $0, %cs:old_handler
    je      .Leoi

    // tick_count + 1 >= tick_scale, unsigned 16-bit.
    movw    %cs:tick_count, %ax
    incw    %ax
    cmpw    %cs:tick_scale, %ax
    jae     .Lchain
    movw    %ax, %cs:tick_count

.Leoi:
    movb    $PIC_EOI, %al
    outb    %al, $PIC_COMMAND
    popl    %eax
    iret

    // The previous handler sees the interrupted registers; its IRET pops the flags pushed here.
.Lchain:
    movw    $0, %cs:tick_count
    popl    %eax
    pushfw
    lcallw  *%cs:old_handler
    iret

    .section .note.GNU-stack, "", @progbits
