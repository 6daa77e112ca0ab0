/* CHKCLOCK: report the state a program left the timer, vector 8 and the keyboard buffer in.
 *
 *   CHKCLOCK SAVE   write vector 8 (offset word, segment word) to CHKCLOCK.SAV; silent on success
 *   CHKCLOCK        print one line to standard output:
 *                   timer=HH max=D vec8=SSSS:OOOO same=yes|no|unknown keys=D imr=HH
 *
 * timer: counter 0 read-back status, access/mode/BCD bits only (36h = lo/hi, mode 3, binary).
 * max:   largest latched count over at least one full reload period (near 65534 at the BIOS rate).
 * vec8:  vector 8 as the CPU would fetch it from the interrupt table, hex.
 * same:  whether vec8 equals the saved one; unknown when CHKCLOCK.SAV cannot be read.
 * keys:  keys left in the BIOS keyboard ring.
 * imr:   master 8259 interrupt mask (bit 0 set: IRQ 0 masked).
 * Exit status: 0; 1 if SAVE could not write its file; 2 on an unknown argument.
 * 8086 instructions only, so that it reports truthfully after a program run on an emulated 8086
 * or 286.
 */
#include "dos.inc"

        .equ SAVE_BYTES,        4
        /* Enough latches to outlast a full period at the BIOS rate even at high cycle settings;
           only a counter that has stopped counting uses them all. */
        .equ SAMPLE_CAP,        0x100000
        /* The 8086 has no 32-bit register: the cap is counted as SAMPLE_CAP_64K rounds of 65536. */
        .equ SAMPLE_CAP_64K,    SAMPLE_CAP >> 16
        .if SAMPLE_CAP & 0xFFFF
        .error "SAMPLE_CAP must be a whole number of 65536 latches"
        .endif
        /* A period is over once the count has been reloaded this often: the first reload starts
           a full descent, the second ends it. */
        .equ RELOADS_TO_SEE,    2

        .code16
        .section .text.start, "ax"
        .globl _start
/* Entry as a .COM: CS = DS = ES = SS = PSP, SP near the segment top. */
_start:
        cld
        call    tail_start
        jcxz    check_mode
        call    is_save_word
        je      save_mode
        movw    $msg_usage, %si
        call    put_str
        movb    $2, %al
        jmp     dos_exit

save_mode:
        call    read_vec8
        movw    %ax, saved_vec
        movw    %dx, saved_vec + 2
        movb    $DOS_CREATE, %ah
        movw    $DOS_ATTR_NORMAL, %cx
        movw    $save_name, %dx
        int     $DOS_INT
        jc      save_failed
        movw    %ax, %bx
        movb    $DOS_WRITE, %ah
        movw    $SAVE_BYTES, %cx
        movw    $saved_vec, %dx
        int     $DOS_INT
        jc      save_failed
        cmpw    $SAVE_BYTES, %ax
        jne     save_failed
        movb    $DOS_CLOSE, %ah
        int     $DOS_INT
        jc      save_failed
        movb    $0, %al
        jmp     dos_exit
save_failed:
        movw    $msg_save_failed, %si
        call    put_str
        movb    $1, %al
        jmp     dos_exit

check_mode:
        movw    $txt_timer, %si
        call    put_str
        call    pit_setup_status
        call    put_hex8

        movw    $txt_max, %si
        call    put_str
        call    pit_max_count
        call    put_dec16

        movw    $txt_vec8, %si
        call    put_str
        call    read_vec8
        movw    %ax, %bx                /* keep offset:segment in BX:DX for the comparison */
        movw    %dx, %ax
        call    put_hex16
        movb    $':', %al
        call    put_char
        movw    %bx, %ax
        call    put_hex16

        movw    $txt_same, %si
        call    put_str
        call    load_saved_vec
        movw    $txt_unknown, %si
        jc      1f
        movw    $txt_no, %si
        cmpw    saved_vec, %bx
        jne     1f
        cmpw    saved_vec + 2, %dx
        jne     1f
        movw    $txt_yes, %si
1:      call    put_str

        movw    $txt_keys, %si
        call    put_str
        call    keys_waiting
        call    put_dec16

        movw    $txt_imr, %si
        call    put_str
        inb     $PIC1_DATA, %al
        call    put_hex8

        call    put_crlf
        movb    $0, %al
        jmp     dos_exit

        .text

/* is_save_word: does the argument at DS:SI (CX characters left) read SAVE, in any case, followed
 * by nothing but blanks?  Returns: ZF set if so.  Saves: all but AX.  Clobbers: AX, flags. */
is_save_word:
        pushw   %cx
        pushw   %si
        pushw   %di
        movw    $word_save, %di
1:      movb    (%di), %ah
        testb   %ah, %ah
        jz      2f                      /* whole word matched: only blanks may follow */
        jcxz    4f
        lodsb
        decw    %cx
        orb     $ASCII_CASE_BIT, %al    /* letters only, so folding to lower case is enough */
        incw    %di
        cmpb    %ah, %al
        je      1b
        jmp     4f
2:      jcxz    5f
        lodsb
        decw    %cx
        cmpb    $ASCII_SPACE, %al
        je      2b
        cmpb    $ASCII_TAB, %al
        je      2b
4:      orb     $1, %ah                 /* any mismatch: make ZF clear */
        jmp     6f
5:      cmpb    %al, %al                /* ZF set */
6:      popw    %di
        popw    %si
        popw    %cx
        ret

/* read_vec8: vector 8 straight from the interrupt table, not through DOS, so a vector written
 * behind DOS's back is seen too.  Returns: AX = offset, DX = segment.  Saves: all else, IF.
 * Interrupts are off between the two word loads so they belong together. */
read_vec8:
        pushw   %es
        movw    $IVT_SEG, %ax           /* no push of an immediate before the 186 */
        movw    %ax, %es
        pushfw
        cli
        movw    %es:IRQ0_VECTOR * IVT_ENTRY_BYTES, %ax
        movw    %es:IRQ0_VECTOR * IVT_ENTRY_BYTES + 2, %dx
        popfw
        popw    %es
        ret

/* load_saved_vec: read CHKCLOCK.SAV into saved_vec.  Returns: CF set if it is missing or short.
 * Saves: BX DX SI DI BP.  Clobbers: AX CX, flags. */
load_saved_vec:
        pushw   %bx
        pushw   %dx
        movb    $DOS_OPEN, %ah
        movb    $DOS_OPEN_READ, %al
        movw    $save_name, %dx
        int     $DOS_INT
        jc      9f
        movw    %ax, %bx
        movb    $DOS_READ, %ah
        movw    $SAVE_BYTES, %cx
        movw    $saved_vec, %dx
        int     $DOS_INT
        jc      8f
        movw    %ax, %cx                /* the close below may change AX */
        movb    $DOS_CLOSE, %ah
        int     $DOS_INT
        cmpw    $SAVE_BYTES, %cx
        je      9f                      /* equal: CF clear */
        stc
        jmp     9f
8:      movb    $DOS_CLOSE, %ah
        int     $DOS_INT
        stc
9:      popw    %dx
        popw    %bx
        ret

/* pit_setup_status: counter 0's read-back status without the output and null-count bits, which
 * change as it counts.  Returns: AL = status & 3Fh.  Saves: all else, IF. */
pit_setup_status:
        pushfw
        cli
        movb    $PIT_READBACK | PIT_RB_NO_COUNT | PIT_RB_CH0, %al
        outb    %al, $PIT_CMD
        inb     $PIT_CH0, %al
        popfw
        andb    $PIT_STATUS_SETUP, %al
        ret

/* pit_max_count: latch counter 0 again and again until it has been reloaded RELOADS_TO_SEE times
 * (a reload shows as a count larger than the one before) or SAMPLE_CAP latches were taken, and
 * return the largest count seen.  Interrupts stay on between latches so IRQ 0 keeps being served,
 * and are off from the latch command to the high byte so nothing else talks to the timer there.
 * Returns: AX = largest count.  Saves: all else but flags (IF is left on). */
pit_max_count:
        pushw   %cx
        pushw   %si
        pushw   %bx
        pushw   %dx
        pushw   %di
        movw    $SAMPLE_CAP_64K, %si    /* latches left: SI rounds of 65536, CX within the round */
        xorw    %cx, %cx
        xorw    %di, %di                /* largest so far */
        xorw    %bx, %bx                /* reloads seen */
        call    pit_latch_count
        movw    %ax, %dx                /* previous count */
1:      call    pit_latch_count
        cmpw    %di, %ax
        jbe     2f
        movw    %ax, %di
2:      cmpw    %dx, %ax
        movw    %ax, %dx
        jbe     3f
        incw    %bx
        cmpw    $RELOADS_TO_SEE, %bx
        jae     4f
3:      loop    1b                      /* CX from 0: 65536 latches a round */
        decw    %si
        jnz     1b
4:      movw    %di, %ax
        popw    %di
        popw    %dx
        popw    %bx
        popw    %si
        popw    %cx
        ret

/* pit_latch_count: one latched count of counter 0.  Returns: AX = count.
 * Saves: all else.  Leaves interrupts enabled. */
pit_latch_count:
        cli
        movb    $PIT_SEL_CH0 | PIT_LATCH, %al
        outb    %al, $PIT_CMD
        inb     $PIT_CH0, %al
        movb    %al, %ah
        inb     $PIT_CH0, %al
        sti
        xchgb   %al, %ah                /* low byte came first */
        ret

/* keys_waiting: number of keys in the BIOS keyboard ring.  Returns: AX.  Saves: all else, IF.
 * The ring is a power of two in size, so the byte distance from head to tail wraps with a mask. */
keys_waiting:
        pushw   %es
        movw    $BDA_SEG, %ax
        movw    %ax, %es
        pushfw
        cli
        movw    %es:BDA_KBD_TAIL, %ax
        subw    %es:BDA_KBD_HEAD, %ax
        popfw
        popw    %es
        andw    $KBD_RING_BYTES - 1, %ax
        shrw    $1, %ax
        ret

        .section .rodata
save_name:      .asciz "CHKCLOCK.SAV"
word_save:      .asciz "save"
txt_timer:      .asciz "timer="
txt_max:        .asciz " max="
txt_vec8:       .asciz " vec8="
txt_same:       .asciz " same="
txt_keys:       .asciz " keys="
txt_imr:        .asciz " imr="
txt_yes:        .asciz "yes"
txt_no:         .asciz "no"
txt_unknown:    .asciz "unknown"
msg_usage:      .asciz "usage: CHKCLOCK [SAVE]\r\n"
msg_save_failed: .asciz "CHKCLOCK: cannot write CHKCLOCK.SAV\r\n"

        .data
saved_vec:      .word 0, 0
