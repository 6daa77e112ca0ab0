// The layer's interrupt entries: small .code16 stubs that give the C code the segments it
// assumes (DS = ES = CS, DF clear) and call it with calll, as gcc -m16 code expects. Those that
// need a stack of their own take ours from its top, __stack_top (kestrel.ld).

#include "dos_services.h"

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
// nothing: interrupts off, SS:SP moved to the top of our own stack (whatever the old stack held
// is done with), then dos_divide_error ends the program.
    .globl divide_error_entry
divide_error_entry:
    cli
    OUR_SEGMENTS
    movw    %ax, %ss
    movl    $__stack_top, %esp
    calll   dos_divide_error

// terminate_entry: the program's terminate address (PSP offset 0Ah, INT 22h).
// Entry: from DOS after every ending of the program: 4Ch from us, and DOS's own (its default
// Ctrl-Break, "Abort" at a critical error). Our memory is given back but not yet reused; the
// parent's PSP is current; SS:SP is the parent's stack and the registers are the parent's, as
// DOS put them back; DS, ES and DF unknown; interrupts on. DOS has already restored INT 22h-24h
// from the PSP, and the exit status is already set.
// Runs dos_ended on our own stack from its top, keeping every register, the flags and the
// parent's SS:ESP, then jumps to the terminate address that the PSP held at start-up.
// INT 22h, which DOS took from our PSP and so points here, into memory that is no longer ours,
// is set to that address first, as any other program leaves it.
    .globl terminate_entry
terminate_entry:
    movw    %ss, %cs:parent_ss
    movl    %esp, %cs:parent_esp
    pushw   %cs
    popw    %ss                     // no interrupt comes before the next instruction
    movl    $__stack_top, %esp
    pushal
    pushw   %ds
    pushw   %es
    pushf
    OUR_SEGMENTS
    calll   dos_ended
    movw    $DOS_SET_VECTOR << 8 | VECTOR_TERMINATE, %ax
    ldsw    dos_saved_terminate, %dx  // DS and AX, DX come back from the stack below
    int     $DOS_INT
    popf
    popw    %es
    popw    %ds
    popal
    movw    %cs:parent_ss, %ss
    movl    %cs:parent_esp, %esp
    ljmpw   *%cs:dos_saved_terminate

// critical_error_entry: INT 24h.
// Entry: from DOS at a critical error (a drive not ready, a disk taken out). Answers "fail",
// so the DOS call returns an error (83) to us instead of DOS asking "Abort, Retry, Fail" and
// perhaps ending the program. Changes AL only.
    .globl critical_error_entry
critical_error_entry:
    movb    $CRITICAL_ERROR_FAIL, %al
    iret

    .bss
parent_ss:
    .skip   2
parent_esp:
    .skip   4

    .section .note.GNU-stack, "", @progbits
