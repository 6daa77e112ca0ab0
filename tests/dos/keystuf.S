/* KEYSTUF text: type the characters of the command tail ahead into the BIOS keyboard ring, so the
 * next program of the same session finds them waiting (INT 21h 0Bh/07h, INT 16h).
 *
 * Leading blanks are skipped; every other character, blanks after the first key too, is one
 * key.  ~HH (two hex digits) stands for the byte HH, for keys the command line cannot carry
 * (CR, Esc, %, |, <, >, a leading blank) and for ~ itself (~7E).  Each key gets the scan code of
 * a US keyboard, so INT 16h readers see what a typist would produce.  ~KSSCC (K in either case,
 * four hex digits) is one key as the ring holds it, scan code SS and character CC, for the keys
 * no character names: ~K4800 is the Up arrow, ~K48E0 the grey one of an enhanced keyboard.
 * Exit status: 0; 1 if the ring filled up (the keys before stay); 2 on a bad ~ escape.
 */
#include "dos.inc"

        .equ ESCAPE_CHAR,       '~'
        .equ RING_WORD_CHAR,    'k'     /* after the ~, either case: a whole ring word follows */
        .equ SCAN_TABLE_SIZE,   0x80    /* bytes past it get scan code 0, as Alt+keypad gives */

        .code16
        .section .text.start, "ax"
        .globl _start
/* Entry as a .COM: CS = DS = ES = SS = PSP, SP near the segment top. */
_start:
        cld
        call    tail_start
next_key:
        jcxz    all_done
        lodsb
        decw    %cx
        cmpb    $ESCAPE_CHAR, %al
        je      1f
        call    key_word
        jmp     2f
1:      call    read_escape
        jc      bad_escape
2:      call    ring_put
        jc      ring_full
        jmp     next_key

all_done:
        movb    $0, %al
        jmp     dos_exit
ring_full:
        movw    $msg_full, %si
        call    put_str
        movb    $1, %al
        jmp     dos_exit
bad_escape:
        movw    $msg_escape, %si
        call    put_str
        movb    $2, %al
        jmp     dos_exit

        .text

/* read_escape: decode what follows a ~: HH, the byte HH with its US scan code, or KSSCC, the
 * ring word SSCC as it is.
 * Entry: DS:SI just past the ~, CX characters left.  Returns: AX = ring word, SI and CX past the
 * escape; CF set if the digits are not there.  Saves: all else.  Clobbers: flags. */
read_escape:
        movb    (%si), %al              /* with CX = 0 this is the tail's CR: no K */
        orb     $ASCII_CASE_BIT, %al
        cmpb    $RING_WORD_CHAR, %al
        je      1f
        call    read_hex
        jc      9f
        call    key_word
        clc
        ret
1:      incw    %si
        decw    %cx
        call    read_hex
        jc      9f
        movb    %al, %ah
        jmp     read_hex                /* the character, beside its scan code; CF from there */
9:      ret

/* read_hex: decode two hex digits.
 * Entry: DS:SI at the first digit, CX characters left.  Returns: AL = byte, SI and CX past the
 * digits; CF set if there are not two hex digits.  Saves: all else.  Clobbers: flags. */
read_hex:
        cmpw    $2, %cx
        jb      9f
        pushw   %dx
        lodsb
        call    hex_value
        jc      8f
        movb    %al, %dl
        .rept 4                         /* the 8086 shifts by 1 or by CL, which holds the count */
        shlb    $1, %dl
        .endr
        lodsb
        call    hex_value
        jc      8f
        orb     %dl, %al
        subw    $2, %cx                 /* CF clear: CX was at least 2 */
8:      popw    %dx                     /* flags stay as they were */
        ret
9:      stc
        ret

/* hex_value: AL holds a hex digit in either case; return its value in AL.
 * Returns: CF set if AL is no hex digit.  Saves: all but AL.  Clobbers: flags. */
hex_value:
        subb    $'0', %al
        cmpb    $9, %al
        jbe     8f
        orb     $ASCII_CASE_BIT, %al    /* 'A'-'0' and 'a'-'0' differ only in this bit */
        subb    $'a' - '0', %al
        cmpb    $5, %al
        ja      9f
        addb    $10, %al
8:      clc
        ret
9:      stc
        ret

/* key_word: the ring word for the character in AL: scan code high, character low.
 * Returns: AX.  Saves: all else.  Clobbers: flags. */
key_word:
        movb    $0, %ah
        cmpb    $SCAN_TABLE_SIZE, %al
        jae     1f
        pushw   %bx
        movw    $scan_codes, %bx
        pushw   %ax
        xlatb
        movb    %al, %ah
        popw    %bx                     /* the character, back into BL... */
        movb    %bl, %al                /* ...and into AL beside its scan code */
        popw    %bx
1:      ret

/* ring_put: append the word in AX to the BIOS keyboard ring, as the keyboard interrupt would.
 * Interrupts are off while head and tail are read and the tail moved, so IRQ 1 cannot interleave.
 * Returns: CF set if the ring was full (nothing stored).  Saves: all, IF.  Clobbers: flags. */
ring_put:
        pushw   %es
        pushw   %bx
        pushw   %dx
        movw    $BDA_SEG, %dx           /* no push of an immediate before the 186 */
        movw    %dx, %es
        pushfw
        cli
        movw    %es:BDA_KBD_TAIL, %bx
        leaw    2(%bx), %dx
        cmpw    $BDA_KBD_BUF_END, %dx
        jb      1f
        movw    $BDA_KBD_BUF, %dx
1:      cmpw    %es:BDA_KBD_HEAD, %dx   /* one slot stays free: head == tail means empty */
        je      8f
        movw    %ax, %es:(%bx)
        movw    %dx, %es:BDA_KBD_TAIL
        popfw
        clc
        jmp     9f
8:      popfw
        stc
9:      popw    %dx
        popw    %bx
        popw    %es
        ret

        .section .rodata
msg_full:       .asciz "KEYSTUF: keyboard buffer full\r\n"
msg_escape:     .asciz "KEYSTUF: ~ needs two hex digits, or K and four\r\n"

/* Scan code of each 7-bit character on a US keyboard; control characters are Ctrl+letter except
 * the ones with a key of their own (Backspace, Tab, Enter, Esc). */
scan_codes:
        /*      NUL   ^A    ^B    ^C    ^D    ^E    ^F    ^G  */
        .byte   0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22
        /*      BS    Tab   ^J    ^K    ^L    CR    ^N    ^O  */
        .byte   0x0E, 0x0F, 0x24, 0x25, 0x26, 0x1C, 0x31, 0x18
        /*      ^P    ^Q    ^R    ^S    ^T    ^U    ^V    ^W  */
        .byte   0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11
        /*      ^X    ^Y    ^Z    Esc   ^\    ^]    ^^    ^_  */
        .byte   0x2D, 0x15, 0x2C, 0x01, 0x2B, 0x1B, 0x07, 0x0C
        /*      ' '   !     "     #     $     %     &     '   */
        .byte   0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28
        /*      (     )     *     +     ,     -     .     /   */
        .byte   0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35
        /*      0     1     2     3     4     5     6     7   */
        .byte   0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08
        /*      8     9     :     ;     <     =     >     ?   */
        .byte   0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35
        /*      @     A     B     C     D     E     F     G   */
        .byte   0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22
        /*      H     I     J     K     L     M     N     O   */
        .byte   0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18
        /*      P     Q     R     S     T     U     V     W   */
        .byte   0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11
        /*      X     Y     Z     [     \     ]     ^     _   */
        .byte   0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C
        /*      `     a     b     c     d     e     f     g   */
        .byte   0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22
        /*      h     i     j     k     l     m     n     o   */
        .byte   0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18
        /*      p     q     r     s     t     u     v     w   */
        .byte   0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11
        /*      x     y     z     {     |     }     ~     DEL */
        .byte   0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29, 0x0E
scan_table_end:
        .if scan_table_end - scan_codes - SCAN_TABLE_SIZE
        .error "scan_codes must have one byte per 7-bit character"
        .endif
