// sweep_steps_lines for the MS-DOS build (16-bit real mode, called from gcc -m16 code with
// calll): the steps of the read curve and of the write curve, found as harness/sweep_steps.cpp
// finds them and printed as they are found, in 300 bytes fewer than that code compiles to. The
// DOSBox tests hold it to the portable code's stored lines, tests/fixtures/steps_cases.txt.

#include "sweep_steps_defs.h"

    .code16
    .text

// extern "C" PF_REGPARM void sweep_steps_lines(const sweep_row* rows, int count)
// Entry: rows in eax, count in edx (regparm); DS = ES = SS = our segment, DF clear, the high
// half of ESP 0. For each curve, one pass over the rows: a usable rate (measured, no
// conflict, above 0) is put in order among the rates of the plateau in progress; while every
// one of them stays within SWEEP_STEP_PERCENT of their median, the plateau grows. A rate that
// doesn't fit (and the 0 after the last row) ends it: a plateau of two rows or more whose median
// is lower than the last one's by more than SWEEP_STEP_PERCENT is a step, printed at once; and
// the rate starts the next plateau.
// Registers through a curve: bx the row, si the offset of this curve's result in a row, di the
// byte length of the plateau (4 a rate), ecx the rate; eax, edx and bp for the arithmetic.
// Saves ebx, esi, edi and ebp as C expects (pf_printf keeps them too); clobbers eax, ecx, edx
// and the flags. Leaves with retl.
    .globl sweep_steps_lines
sweep_steps_lines:
    pushl   %ebp
    pushl   %esi
    pushl   %edi
    pushl   %ebx
    movw    %ax, %bx                    // rows
    movw    %ax, rows_start
    imulw   $SWEEP_ROW_BYTES_386, %dx, %ax  // count
    addw    %bx, %ax
    movw    %ax, rows_end
    movw    $SWEEP_ROW_RESULTS_386, %si // the read test's result first

curve:
    xorl    %eax, %eax
    movl    %eax, upper                 // no plateau before the first
    movw    %ax, usable
    movw    $after + 2, step_format     // the first step without its ", "
    movw    $read_head, %ax
    cmpw    $SWEEP_ROW_RESULTS_386, %si
    je      7f
    movw    $write_head, %ax
7:  pushl   %eax
    calll   pf_printf
    popl    %eax
    xorw    %di, %di
    movw    rows_start, %bx
    jmp     row

skip:
    addw    $SWEEP_ROW_BYTES_386, %bx

row:
    xorl    %ecx, %ecx                  // past the last row: 0 closes the last plateau
    cmpw    rows_end, %bx
    jae     place
    cmpw    $0, BENCH_RESULT_MEASURED_386(%bx,%si)
    je      skip
    cmpw    $0, BENCH_RESULT_CONFLICT_386(%bx,%si)
    jne     skip
    movl    BENCH_RESULT_RATE_386(%bx,%si), %ecx
    testl   %ecx, %ecx
    jle     skip                        // none, or a meaningless result's 0
    incw    usable

place:
    movw    %di, %bp                    // the plateau's median, the upper one of an even count
    shrw    $1, %bp
    andw    $-4, %bp
    movl    sorted(%bp), %eax
    movl    %eax, median
    movw    %di, %bp                    // the rate in order among them
1:  testw   %bp, %bp
    jz      2f
    movl    sorted-4(%bp), %eax
    cmpl    %ecx, %eax
    jle     2f
    movl    %eax, sorted(%bp)
    subw    $4, %bp
    jmp     1b
2:  movl    %ecx, sorted(%bp)
    jecxz   close
    leaw    4(%di), %bp                 // their median now: eax
    shrw    $1, %bp
    andw    $-4, %bp
    movl    sorted(%bp), %eax
    movl    %eax, %edx                  // edx: the farthest of them from it
    subl    sorted, %edx
    movl    sorted(%di), %ebp
    subl    %eax, %ebp
    cmpl    %edx, %ebp
    jbe     3f
    movl    %ebp, %edx
3:  cmpl    %eax, %edx                  // 100 % off or more: no fit, and no quotient past 32 bits
    jae     close
    movl    %eax, %ebp                  // within when 200 * off / median is at most twice the %
    call    twice_percent
    cmpl    $2 * SWEEP_STEP_PERCENT, %eax
    ja      close
    addw    $4, %di                     // it fits
    jmp     last_kb

close:
    cmpw    $8, %di                     // a stray alone takes part in no step
    jb      start
    movl    median, %eax
    movl    upper, %ebp
    movl    %eax, upper
    cmpl    %ebp, %eax
    jge     4f                          // no fall
    movl    %ebp, %edx                  // the fall in whole per cent, rounded half up
    subl    %eax, %edx
    call    twice_percent
    incl    %eax
    shrl    $1, %eax
    cmpl    $SWEEP_STEP_PERCENT, %eax
    jbe     4f
    pushl   %eax
    pushl   upper_kb
    movzwl  step_format, %eax
    pushl   %eax
    calll   pf_printf
    addw    $12, %sp
    movw    $after, step_format
4:  movl    last_row_kb, %eax
    movl    %eax, upper_kb

start:
    cmpw    rows_end, %bx
    jae     curve_end
    movl    BENCH_RESULT_RATE_386(%bx,%si), %eax  // the rate starts a plateau of its own
    movl    %eax, sorted
    movw    $4, %di

last_kb:
    movl    (%bx), %eax                 // the row's kilobytes
    movl    %eax, last_row_kb
    jmp     skip

curve_end:
    xorl    %eax, %eax
    movw    $too_few, %ax
    cmpw    $4, usable
    jb      6f
    movw    $none, %ax
    cmpw    $after + 2, step_format
    je      6f
    movw    $full_stop + 4, %ax         // the format's own NUL: no words before the "."
6:  pushl   %eax
    pushw   $0                          // the format's address as a 32-bit argument
    pushw   $full_stop
    calll   pf_printf
    addw    $8, %sp
    addw    $BENCH_RESULT_BYTES_386, %si
    cmpw    $SWEEP_ROW_RESULTS_386 + 2 * BENCH_RESULT_BYTES_386, %si
    jb      curve

    popl    %ebx
    popl    %edi
    popl    %esi
    popl    %ebp
    retl

// eax = 200 * edx / ebp, for edx below ebp: twice the per cent, truncated. Clobbers edx, flags.
// Called with a 16-bit call, inside this file only.
twice_percent:
    xorl    %eax, %eax
    movb    $200, %al
    mull    %edx
    divl    %ebp
    ret

    .section .rodata
read_head:
    .asciz  "Read steps: "
write_head:
    .asciz  "Write steps: "
after:
    .asciz  ", after %lu KB (-%d%%)"
too_few:
    .asciz  "too few sizes to tell"
none:
    .asciz  "none found"
full_stop:
    .asciz  "%s.\n"

    .bss
    .balign 4
sorted:                                 // the rates of the plateau, in order, and one more
    .space  4 * SWEEP_PLATEAU_MAX_386
upper:      .space 4                    // the median of the plateau before
upper_kb:   .space 4                    // and its largest size
median:     .space 4                    // the median of the plateau in progress
last_row_kb: .space 4                   // and its largest size
rows_start: .space 2
rows_end:   .space 2
usable:     .space 2
step_format: .space 2                   // the format of the next step

    .section .note.GNU-stack, "", @progbits
