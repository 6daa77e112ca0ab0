// The layer's interrupt entries: small .code16 stubs that give the C code the segments it
// assumes (DS = ES = CS, DF clear) and call it with calll, as gcc -m16 code expects.

#include "stack.h"

    .code16
    .text

// The data segment of a .COM is its code segment. Clobbers: ax, ds, es, flags.
.macro OUR_SEGMENTS
    movw    %cs, %ax
    movw    %ax, %ds
    movw    %ax, %es
    cld
.endm

// ctrlbrk_entry: INT 23h.
// Entry: from DOS at one of our DOS calls, interrupts off, on our stack (SS = CS, the high half
// of ESP zero); DS and ES unknown. Saves all 32-bit general registers, DS and ES. Calls dos_break,
// which returns only to go on (otherwise it ends the program); then restores everything and
// leaves with IRET, so DOS resumes the interrupted call.
    .globl ctrlbrk_entry
ctrlbrk_entry:
    pushal
    pushw   %ds
    pushw   %es
    OUR_SEGMENTS
    calll   dos_break
    popw    %es
    popw    %ds
    popal
    iret

// divide_error_entry: INT 0.
// Entry: a divide error anywhere, registers and stack unknown. Never returns, so it keeps
// nothing: interrupts off, SS:SP moved to the top of our own segment (whatever the old stack
// held is done with), then dos_divide_error ends the program.
    .globl divide_error_entry
divide_error_entry:
    cli
    OUR_SEGMENTS
    movw    %ax, %ss
    movl    $STACK_TOP, %esp
    calll   dos_divide_error

    .section .note.GNU-stack, "", @progbits
