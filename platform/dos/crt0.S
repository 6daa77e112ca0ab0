// Start-up of KESTREL.COM: the processor check, the machine state gcc's code assumes, our memory
// block cut to what the program keeps, the command tail split into argv, then main and the
// ending path.

#include "dos_services.h"

#define NO_MEMORY_STATUS 0xFE

// The processor check: FLAGS bits 12-15. The 8086, 8088 and 80186 always keep them set; the
// 80286 in real mode always keeps them clear; from the 386 on, IOPL and NT (bits 12-14) can be set.
#define FLAGS_HIGH_NIBBLE 0xF000
#define FLAGS_IOPL_NT 0x7000
#define OLD_PROCESSOR_STATUS 1

    .code16
    .section .text.start, "ax"

// _start
// Entry (DOS, .COM): CS = DS = ES = SS = the PSP, IP = 100h, SP near the segment's top.
// Leaves through dos_terminate (function 4Ch); never returns.
    .globl _start
_start:
    cld

    // Up to processor_ok only 8086 instructions: on an older processor the first 32-bit one
    // would crash the machine. Nothing is changed before the check but the flags, put back.
    pushf
    popw    %bx                     // the flags as found
    movw    %bx, %ax
    andw    $~FLAGS_HIGH_NIBBLE & 0xFFFF, %ax
    pushw   %ax
    popf
    pushf
    popw    %ax
    andw    $FLAGS_HIGH_NIBBLE, %ax
    cmpw    $FLAGS_HIGH_NIBBLE, %ax
    je      .Lold_processor         // would not clear: an 8086, 8088 or 80186
    movw    %bx, %ax
    orw     $FLAGS_IOPL_NT, %ax
    pushw   %ax
    popf
    pushf
    popw    %ax
    pushw   %bx
    popf
    testw   $FLAGS_IOPL_NT, %ax
    jnz     processor_ok            // would set: an 80386 or later
.Lold_processor:                    // would not set: an 80286
    movw    $old_processor_message_end - old_processor_message, %cx
    movw    $old_processor_message, %dx
    movb    $OLD_PROCESSOR_STATUS, %al

// .Lrefuse: the way out before anything has been changed, 8086 code like the check.
// Entry: DX = a message, CX = its length, AL = the exit status. Never returns.
.Lrefuse:
    pushw   %ax
    movb    $DOS_WRITE, %ah
    movw    $DOS_STDERR, %bx
    int     $DOS_INT
    popw    %ax
    movb    $DOS_EXIT, %ah
    int     $DOS_INT

    .globl processor_ok
processor_ok:
    // What the program keeps (kestrel.ld: the PSP, the image, .bss and the stack, in whole
    // paragraphs) must lie within the block DOS gave it, or the stack's new place isn't ours.
    movw    PSP_MEMORY_END, %ax
    movw    %cs, %dx
    subw    %dx, %ax
    cmpw    $__resident_paragraphs, %ax
    jb      .Lno_memory

    // The stack above .bss before the block is cut: the stack DOS set lies in the part given
    // back, where the cut writes a block header of its own. Loading all of ESP also clears its
    // high half, left over from the previous program, which gcc addresses with.
    movl    $__stack_top, %esp

    // The rest of the block goes back to DOS, for the test area.
    movb    $DOS_RESIZE_BLOCK, %ah
    movw    $__resident_paragraphs, %bx
    int     $DOS_INT
    jc      .Lno_memory

    // DOS loads only the file image: .bss holds stale bytes until cleared.
    movw    $__bss_start, %di
    movw    $_end, %cx
    subw    %di, %cx
    xorb    %al, %al
    rep stosb

    // Every ending, ours or DOS's own (Ctrl-Break, Abort), comes through terminate_entry, which
    // puts the machine back and goes on to the address found here. First, before any change.
    movl    PSP_TERMINATE, %eax
    movl    %eax, dos_saved_terminate
    movw    $terminate_entry, PSP_TERMINATE
    movw    %cs, PSP_TERMINATE + 2

    calll   dos_startup
    pushl   $PSP_COMMAND_TAIL
    calll   dos_arguments           // argc; the vector is dos_argv
    addl    $4, %esp
    pushl   $dos_argv
    pushl   %eax
    calll   main
    addl    $8, %esp
    pushl   %eax
    calll   dos_terminate

.Lno_memory:
    movw    $no_memory_message_end - no_memory_message, %cx
    movw    $no_memory_message, %dx
    movb    $NO_MEMORY_STATUS, %al
    jmp     .Lrefuse

    .section .rodata
no_memory_message:
    .ascii  "Not enough memory for the program.\r\n"
no_memory_message_end:
old_processor_message:
    .ascii  "Kestrel needs an 80386 or later.\r\n"
old_processor_message_end:

    .section .note.GNU-stack, "", @progbits
