// The latency test's two loops for the MS-DOS build (16-bit real mode on a 386, called from gcc
// -m16 code with calll), alike but for the chain's loads. A pass is 64 loads written out one
// after another, each `les %es:(%bx), %bx` (26 C4 1F): the element at ES:BX holds the far
// pointer to the next, so each load waits for the one before it, and the chain runs across the
// whole area, above 64 KB as well, with 16-bit addressing alone. No pass skips a load here: a
// kilobyte is 64 elements of 16 bytes, a whole pass.

#define CHAIN_LOADS 64
// What the routine pushes above its return address.
#define SAVED_BYTES 14
#define ARG_HEAD (4 + SAVED_BYTES)
#define ARG_PASSES (ARG_HEAD + 4)
#define ARG_FINISH (ARG_HEAD + 12)
#define ARG_COUNT (ARG_HEAD + 16)

    .code16
    .text

// Entry: from C with calll; the arguments (head, passes, skip, finish_ticks, count, each a
// doubleword) on the stack above the return address; DS = ES = our segment. Before every trip,
// reads the tick count in one access and ends when it is no longer below finish_ticks (the sign
// of the wrapped difference); after every trip, counts up and ends at 0. At a trip's end the
// chain is back at its head, since a trip loads every element once.
// Saves: ebx, esi, edi, ES. Clobbers: eax, cx, dx, flags. Returns the count in eax; leaves with
// retl.
.macro CHAIN_LOOP name, loads
    .globl \name
\name:
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    pushw   %es
    lesw    ARG_HEAD(%esp), %bx     // the element in hand
    movw    ARG_PASSES(%esp), %dx
    movl    ARG_FINISH(%esp), %edi
    movl    ARG_COUNT(%esp), %esi
1:  movl    ticks, %eax
    subl    %edi, %eax
    jns     3f
    movw    %dx, %cx
2:
.if \loads
    .rept CHAIN_LOADS
    lesw    %es:(%bx), %bx
    .endr
.endif
    decw    %cx
    jnz     2b
    incl    %esi
    jnz     1b
3:  movl    %esi, %eax
    popw    %es
    popl    %edi
    popl    %esi
    popl    %ebx
    retl
.endm

    CHAIN_LOOP chain_loads, 1
    CHAIN_LOOP chain_empty, 0

    .section .note.GNU-stack, "", @progbits
