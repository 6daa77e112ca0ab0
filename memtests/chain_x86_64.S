// The latency test's two loops for x86-64 (System V ABI), alike but for the chain's loads. A
// pass is 64 loads written out one after another, each `mov (%r11), %r11`: the element in hand
// holds the address of the next, so each load waits for the one before it. All are three bytes
// (4D 8B 1B), which the entry part-way into the first pass relies on.

#define CHAIN_LOADS 64
#define LOAD_BYTES 3

// Entry: rdi = the chain's head, esi = passes a trip (at least 1), edx = loads the first pass
// skips (below 64), ecx = the finishing tick count, r8d = the count, negative.
// Before every trip, reads the tick count in one access and ends when it is no longer below
// ecx (the sign of the wrapped difference); after every trip, counts r8d up and ends at 0.
// A trip enters its first pass skip loads in, then makes the rest whole: at its end the chain
// is back at its head, since a trip loads every element once.
// Saves nothing: rax, rcx, rdx, rsi, rdi and r8 to r11 are the routine's own under the ABI.
// Clobbers: rax, edx, r10, r11, flags. Returns the count in eax.
.macro CHAIN_LOOP name, loads
    .p2align 6
    .globl \name
    .type \name, @function
\name:
    movq    %rdi, %r11              // the element in hand
    leaq    2f(%rip), %r10          // the first pass's entry
.if \loads
    leal    (%rdx,%rdx,2), %edx     // past the loads it skips
    addq    %rdx, %r10
.endif
1:  movl    ticks(%rip), %eax
    subl    %ecx, %eax
    jns     3f
    movl    %esi, %edx
    jmpq    *%r10
    .p2align 4
2:
.if \loads
    .rept CHAIN_LOADS
    movq    (%r11), %r11
    .endr
.endif
    decl    %edx
    jnz     2b
    incl    %r8d
    jnz     1b
3:  movl    %r8d, %eax
    ret
    .size \name, . - \name
.endm

    .text
    CHAIN_LOOP chain_loads, 1
    CHAIN_LOOP chain_empty, 0

    .section .note.GNU-stack, "", @progbits
