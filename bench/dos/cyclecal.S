/* CYCLECAL: measures what the emulator charges for instructions. Each kernel runs a loop of a
 * known number of instructions for TICKS ticks of the BIOS clock (the standard 18.2 Hz IRQ 0,
 * rate untouched) and prints one line: its name, the body's instruction count, the ticks and the
 * passes completed (hex), e.g. "load 256 18 00002B3C".
 *
 * A pass is the body plus the loop's three instructions (incl, cmpw, jne), so passes x (body + 3)
 * / ticks is the instructions run per tick, to set against the cycles a tick should last. The
 * load, store and lea bodies use the very instruction forms of the program's block bodies. */
#include "dos.inc"

        .equ TICKS,             18      /* about one second per kernel */
        .equ BDA_TICKS,         0x6C    /* word in the BIOS data area: low half of the tick count */
        .equ PIC1_COMMAND,      0x20
        .equ PIC_NONSPECIFIC_EOI, 0x20  /* harmless with nothing in service */

.macro BODY_empty
.endm

.macro BODY_load
        .set off, 0
        .rept 256
        {disp16} movl off(%bx), %eax
        .set off, off + 4
        .endr
.endm

.macro BODY_store
        .set off, 0
        .rept 256
        {disp16} movl %eax, off(%bx)
        .set off, off + 4
        .endr
.endm

.macro BODY_lea
        .set off, 0
        .rept 256
        {disp16} leal off(%bx), %eax
        .set off, off + 4
        .endr
.endm

/* Port access, as the timer handler's end of interrupt and a poll of a port would cost. */
.macro BODY_inb
        .rept 16
        inb     $PIC1_DATA, %al
        .endr
.endm

.macro BODY_outb
        .rept 16
        outb    %al, $PIC1_COMMAND
        .endr
.endm

/* Entry: ES = BIOS data segment, BX = area. Clobbers: EAX, ECX, DX, SI, flags. */
.macro KERNEL name, count
        movw    %es:BDA_TICKS, %dx      /* start at a tick's edge */
1:      cmpw    %es:BDA_TICKS, %dx
        je      1b
        movw    %es:BDA_TICKS, %dx
        addw    $TICKS, %dx
        movb    $PIC_NONSPECIFIC_EOI, %al
        xorl    %ecx, %ecx
2:
        BODY_\name
        incl    %ecx
        cmpw    %es:BDA_TICKS, %dx
        jne     2b
        movl    %ecx, passes
        movw    $txt_\name, %si
        movw    $\count, %ax
        call    report
        .section .rodata
txt_\name: .asciz "\name"
        .text
.endm

        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        cld
        movw    $BDA_SEG, %ax
        movw    %ax, %es
        movw    $area, %bx
        jmp     kernels

        .text
kernels:
        KERNEL  empty, 0
        KERNEL  load, 256
        KERNEL  store, 256
        KERNEL  lea, 256
        KERNEL  inb, 16
        KERNEL  outb, 16
        movb    $0, %al
        jmp     dos_exit

/* report: one line "NAME COUNT TICKS PASSES". Entry: SI = name, AX = body instructions, passes
 * set. Saves: BX, ES. Clobbers: AX, SI, flags. */
report:
        pushw   %ax
        call    put_str
        movb    $ASCII_SPACE, %al
        call    put_char
        popw    %ax
        call    put_dec16
        movb    $ASCII_SPACE, %al
        call    put_char
        movw    $TICKS, %ax
        call    put_dec16
        movb    $ASCII_SPACE, %al
        call    put_char
        movw    passes + 2, %ax
        call    put_hex16
        movw    passes, %ax
        call    put_hex16
        jmp     put_crlf

        .bss
        .p2align 2
passes: .long   0
area:   .space  1024
