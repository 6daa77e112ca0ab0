/* SCRDUMP: write the text screen to standard output, one line per row, trailing blanks cut,
 * each line ended by CR LF.  What programs wrote to standard error, which no redirection of the
 * shell catches, is read back this way.
 *
 * The screen is the current text page: at B000h on a mode 7 (monochrome) adapter, at B800h on
 * every other, from the page start the BIOS keeps, as many columns as INT 10h 0Fh reports and as
 * many rows as the BIOS data area holds for an EGA or later (25 where it holds none).
 * A NUL character cell counts as a blank.  Exit status: 0.
 */
#include "dos.inc"

        .equ VIDEO_INT,          0x10
        .equ VIDEO_GET_MODE,     0x0F   /* AL = mode, AH = columns */
        .equ VIDEO_MODE_MONO,    0x07
        .equ TEXT_SEG_MONO,      0xB000
        .equ TEXT_SEG_COLOUR,    0xB800
        .equ BDA_PAGE_START,     0x4E   /* word: offset of the current page in the text buffer */
        .equ BDA_LAST_ROW,       0x84   /* byte: rows - 1; EGA and later BIOSes only */
        .equ DEFAULT_ROWS,       25
        .equ MAX_ROWS,           60
        .equ LINE_MAX,           256

        .code16
        .section .text.start, "ax"
        .globl _start
/* Entry as a .COM: CS = DS = ES = SS = PSP, SP near the segment top. */
_start:
        cld
        movb    $VIDEO_GET_MODE, %ah
        int     $VIDEO_INT
        movb    %ah, %cl
        xorb    %ch, %ch                /* CX = columns */
        movw    $TEXT_SEG_COLOUR, %bp
        cmpb    $VIDEO_MODE_MONO, %al
        jne     1f
        movw    $TEXT_SEG_MONO, %bp
1:      pushw   %ds
        movw    $BDA_SEG, %ax
        movw    %ax, %ds
        movw    BDA_PAGE_START, %si
        movb    BDA_LAST_ROW, %bl
        popw    %ds
        xorb    %bh, %bh
        incw    %bx                     /* BX = rows, if the BIOS keeps them */
        cmpw    $1, %bx
        je      2f
        cmpw    $MAX_ROWS, %bx
        jbe     3f
2:      movw    $DEFAULT_ROWS, %bx
3:
next_row:
        call    copy_row
        call    trim_line
        pushw   %cx
        movw    %di, %cx
        movw    $line, %dx
        subw    %dx, %cx
        call    put_bytes
        call    put_crlf
        popw    %cx
        decw    %bx
        jnz     next_row
        movb    $0, %al
        jmp     dos_exit

        .text

/* copy_row: copy one row's characters from the text buffer into `line`.
 * Entry: BP = text buffer segment, SI = offset of the row's first cell, CX = columns, DS = ES =
 * ours, DF clear.  Returns: DI one past the last character, SI at the next row.
 * Saves: BX CX DX BP, segments.  Clobbers: AX, flags. */
copy_row:
        pushw   %cx
        pushw   %ds
        movw    %bp, %ds
        movw    $line, %di
1:      lodsw                           /* AL = character, AH = attribute */
        testb   %al, %al
        jnz     2f
        movb    $ASCII_SPACE, %al
2:      stosb
        loop    1b
        popw    %ds
        popw    %cx
        ret

/* trim_line: move DI back over the blanks that end `line`.
 * Entry: DI one past the line's last character.  Saves: all but DI.  Clobbers: flags. */
trim_line:
1:      cmpw    $line, %di
        je      2f
        cmpb    $ASCII_SPACE, -1(%di)
        jne     2f
        decw    %di
        jmp     1b
2:      ret

        .bss
line:   .skip   LINE_MAX
