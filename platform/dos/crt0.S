// Start-up of KESTREL.COM: the machine state gcc's code assumes, our memory block cut to the one
// segment, the command tail split into argv, then main and the ending path.

#define DOS_RESIZE_BLOCK 0x4A
#define DOS_WRITE 0x40
#define DOS_EXIT 0x4C
#define DOS_STDERR 2

// The block keeps exactly one 64 KB segment, the rest goes back to DOS for the test area.
#define PROGRAM_PARAGRAPHS 0x1000
#define NO_MEMORY_STATUS 0xFE

#include "stack.h"

#define PSP_TAIL_LENGTH 0x80  // the command tail: a length byte, the text, a CR
#define PSP_TAIL_TEXT 0x81
#define TAIL_MAX 127
#define ARGS_MAX 64           // 127 characters hold at most 64 words
#define POINTER_BYTES 4       // gcc -m16 pointers are 32 bits; ours have a zero high word

#define CHAR_SPACE 0x20
#define CHAR_TAB 0x09
#define CHAR_CR 0x0D

    .code16
    .section .text.start, "ax"

// _start
// Entry (DOS, .COM): CS = DS = ES = SS = the PSP, IP = 100h, SP near the segment's top.
// Leaves through dos_terminate (function 4Ch); never returns.
    .globl _start
_start:
    cld

    // Our block down to 64 KB first: with less than that the stack's new place isn't ours.
    movb    $DOS_RESIZE_BLOCK, %ah
    movw    $PROGRAM_PARAGRAPHS, %bx
    int     $0x21
    jc      .Lno_memory

    // The stack at the top of the segment. Loading all of ESP also clears its high half, left
    // over from the previous program, which gcc addresses with.
    movl    $STACK_TOP, %esp

    // DOS loads only the file image: .bss holds stale bytes until cleared.
    movw    $__bss_start, %di
    movw    $_end, %cx
    subw    %di, %cx
    xorb    %al, %al
    rep stosb

    // The command tail, split at spaces and tabs into arg_text. Words and their NULs take no
    // more room than the tail and its CR: 128 bytes. argv[0] is "", the table ends with a null.
    //   si: next tail byte   cx: tail bytes left   di: next arg_text byte
    //   bx: next argv slot   dx: argc   ah: 1 inside a word
    movw    $PSP_TAIL_TEXT, %si
    movzbw  PSP_TAIL_LENGTH, %cx
    cmpw    $TAIL_MAX, %cx
    jbe     1f
    movw    $TAIL_MAX, %cx
1:  movw    $arg_text, %di
    movw    $empty_name, argv_table
    movw    $argv_table + POINTER_BYTES, %bx
    movw    $1, %dx
    xorb    %ah, %ah
.Lnext_char:
    jcxz    .Lend_tail
    decw    %cx
    lodsb
    cmpb    $CHAR_CR, %al
    je      .Lend_tail
    cmpb    $CHAR_SPACE, %al
    je      .Lseparator
    cmpb    $CHAR_TAB, %al
    je      .Lseparator
    testb   %ah, %ah
    jnz     .Lstore_char
    movw    %di, (%bx)          // a word starts: its pointer into argv
    addw    $POINTER_BYTES, %bx
    incw    %dx
    movb    $1, %ah
.Lstore_char:
    stosb
    jmp     .Lnext_char
.Lseparator:
    testb   %ah, %ah
    jz      .Lnext_char
    movb    $0, (%di)           // the word ends
    incw    %di
    xorb    %ah, %ah
    jmp     .Lnext_char
.Lend_tail:
    movb    $0, (%di)

    movzwl  %dx, %edx
    pushl   %edx
    calll   dos_startup
    popl    %edx
    pushl   $argv_table
    pushl   %edx
    calll   main
    addl    $8, %esp
    pushl   %eax
    calll   dos_terminate

.Lno_memory:
    movb    $DOS_WRITE, %ah
    movw    $DOS_STDERR, %bx
    movw    $no_memory_message_end - no_memory_message, %cx
    movw    $no_memory_message, %dx
    int     $0x21
    movw    $(DOS_EXIT << 8 | NO_MEMORY_STATUS), %ax
    int     $0x21

    .section .rodata
no_memory_message:
    .ascii  "Not enough memory for the program.\r\n"
no_memory_message_end:

    .bss
arg_text:
    .skip   TAIL_MAX + 1
empty_name:
    .skip   1
    .p2align 2
argv_table:
    .skip   (1 + ARGS_MAX + 1) * POINTER_BYTES

    .section .note.GNU-stack, "", @progbits
