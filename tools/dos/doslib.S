/* Console output, command-tail and exit helpers shared by the small test-side DOS programs.
 * 8086 instructions only: the tools report on emulated 8086 and 286 machines too. */
#include "dos.inc"

        .code16
        .text

/* put_bytes: write CX bytes from DS:DX to standard output.
 * Entry: DS:DX buffer, CX count.  Saves: BX CX DX SI DI BP, segments.
 * Clobbers: AX, flags.  Leaves: CF set if DOS refused the write. */
        .globl put_bytes
put_bytes:
        pushw   %bx
        movw    $DOS_STDOUT, %bx
        movb    $DOS_WRITE, %ah
        int     $DOS_INT
        popw    %bx
        ret

/* put_char: write the byte in AL to standard output.
 * Entry: AL byte, SS = DS (true in a .COM) since the byte is passed on the stack.
 * Saves: all but AX.  Clobbers: AX, flags. */
        .globl put_char
put_char:
        pushw   %cx
        pushw   %dx
        pushw   %ax
        movw    %sp, %dx
        movw    $1, %cx
        call    put_bytes
        popw    %ax
        popw    %dx
        popw    %cx
        ret

/* put_str: write the NUL-terminated string at DS:SI.
 * Entry: DS:SI string, DF clear.  Saves: all but AX.  Clobbers: AX, flags. */
        .globl put_str
put_str:
        pushw   %cx
        pushw   %dx
        pushw   %si
        movw    %si, %dx
1:      lodsb
        testb   %al, %al
        jnz     1b
        movw    %si, %cx
        subw    %dx, %cx
        decw    %cx                     /* the NUL is not written */
        call    put_bytes
        popw    %si
        popw    %dx
        popw    %cx
        ret

/* put_crlf: end a line the DOS way.  Saves: all but AX.  Clobbers: AX, flags. */
        .globl put_crlf
put_crlf:
        movb    $ASCII_CR, %al
        call    put_char
        movb    $ASCII_LF, %al
        jmp     put_char

/* put_hex8: write AL as two upper-case hex digits.
 * Saves: all but AX.  Clobbers: AX, flags. */
        .globl put_hex8
put_hex8:
        pushw   %ax
        .rept 4                         /* the 8086 shifts by 1 or by CL, and CX is not ours */
        shrb    $1, %al
        .endr
        call    put_nibble
        popw    %ax
        andb    $0x0F, %al
        /* fall through */

/* put_nibble: write AL (0..15) as one hex digit.  Saves: all but AX.  Clobbers: AX, flags. */
put_nibble:
        addb    $'0', %al
        cmpb    $'9', %al
        jbe     1f
        addb    $'A' - '9' - 1, %al
1:      jmp     put_char

/* put_hex16: write AX as four upper-case hex digits.
 * Saves: all but AX.  Clobbers: AX, flags. */
        .globl put_hex16
put_hex16:
        pushw   %ax
        movb    %ah, %al
        call    put_hex8
        popw    %ax
        jmp     put_hex8

/* put_dec16: write AX as an unsigned decimal number without leading zeros.
 * Saves: all but AX.  Clobbers: AX, flags. */
        .globl put_dec16
put_dec16:
        pushw   %bx
        pushw   %cx
        pushw   %dx
        movw    $10, %bx
        xorw    %cx, %cx
1:      xorw    %dx, %dx                /* digits come out lowest first: stack them */
        divw    %bx
        pushw   %dx
        incw    %cx
        testw   %ax, %ax
        jnz     1b
2:      popw    %ax
        addb    $'0', %al
        call    put_char
        loop    2b
        popw    %dx
        popw    %cx
        popw    %bx
        ret

/* tail_start: find the first argument in the command tail.
 * Entry: DS = PSP.  Returns: SI at the first character that is not a blank, CX = characters left
 * before the closing CR (0 when the tail is empty or blank).  Clobbers: AL, flags. */
        .globl tail_start
tail_start:
        movb    PSP_COMMAND_TAIL, %cl
        movb    $0, %ch
        movw    $PSP_COMMAND_TEXT, %si
1:      jcxz    2f
        movb    (%si), %al
        cmpb    $ASCII_SPACE, %al
        je      3f
        cmpb    $ASCII_TAB, %al
        jne     2f
3:      incw    %si
        decw    %cx
        jmp     1b
2:      ret

/* dos_exit: end the program with the status in AL.  Does not return. */
        .globl dos_exit
dos_exit:
        movb    $DOS_EXIT, %ah
        int     $DOS_INT
