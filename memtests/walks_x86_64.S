// The walks over the test area for x86-64 (System V ABI): for each access width one per loop,
// each its body inside the same loop over the blocks. Every body instruction addresses base rdi
// plus a displacement of one form, offset 0 and those below 128 included, so that all accesses
// of a width, and their lea twins where the width has them, are of one length, the
// displacement last: 6 bytes at 32 bits, 8 at 64, 128 and 256 (a 32-bit displacement,
// {disp32}), 7 at 512 (an 8-bit one, which EVEX scales by 64 and so reaches every offset of a
// block). At 64 bits a segment prefix (ds, which changes nothing) makes the 7 bytes 8: in 7 the
// loads streamed from RAM 2.5 % slower than a plain loop of the assembler's shortest forms, in 8
// as fast; at 512 bits the 10 bytes of a 32-bit displacement streamed from L3 at 0.87 of the
// plain loop's 7. Loads and stores are aligned: the area starts on a 64-byte boundary at widths
// above 32.
//
// Each walk runs a line, the code of one or more units, in a loop. Here, as assembled, a line
// is one block: on this project's Zen 5 every longer line of distinct accesses (2 to 32 blocks
// a turn) streamed from RAM, and at the wider widths from L3, up to 40 % slower than a loop of
// one block, by its length and by where it lay (bench/results/walk_placement.md). Where an area
// sits in the core's own caches, memtests/walk_writer_x86_64.cpp writes longer lines at run
// time from the same head and tail (the templates at the end of this file) and the
// instruction each walk keeps for them (its own, with a 32-bit displacement), so that the
// bookkeeping comes once for 1024 accesses there.

#include "walk_x86_64.inc"

    .text

// 32 bits: general registers, eax.
WALK walk32_load, 4, 0, , disp32, movl offset(%rdi), %eax
WALK walk32_store, 4, 0, , disp32, movl %eax, offset(%rdi)
WALK walk32_lea, 4, 0, , disp32, leal offset(%rdi), %eax
WALK walk32_empty, 4, 0, 

// 64 bits: general registers, rax, each access behind a ds prefix.
WALK walk64_load, 8, 0, 0x3e, disp32, movq offset(%rdi), %rax
WALK walk64_store, 8, 0, 0x3e, disp32, movq %rax, offset(%rdi)
WALK walk64_lea, 8, 0, 0x3e, disp32, leaq offset(%rdi), %rax
WALK walk64_empty, 8, 0, 

// 128 bits: SSE2, xmm0. No twins: no vector instruction computes an address without touching
// memory, so the widths from here on have no bandwidth loop.
WALK walk128_load, 16, 0, , disp32, movdqa offset(%rdi), %xmm0
WALK walk128_store, 16, 0, , disp32, movdqa %xmm0, offset(%rdi)
WALK walk128_empty, 16, 0, 

// 256 bits: AVX2, ymm0.
WALK walk256_load, 32, 1, , disp32, vmovdqa offset(%rdi), %ymm0
WALK walk256_store, 32, 1, , disp32, vmovdqa %ymm0, offset(%rdi)
WALK walk256_empty, 32, 1, 

// 512 bits: AVX-512F, zmm0.
WALK walk512_load, 64, 1, , disp8, vmovdqa64 offset(%rdi), %zmm0
WALK walk512_store, 64, 1, , disp8, vmovdqa64 %zmm0, offset(%rdi)
WALK walk512_empty, 64, 1, 

// The templates of the writer, never run: the head and both tails as every walk above has them,
// and the two instructions that turn a call's passes into the units of a line of whole passes
// (esi = the passes, edx = one pass of such lines). walk_layout gives their lengths and where
// their fields lie, each field ending its instruction: the writer sets the 32-bit fields and
// the 8-bit shift; the branches' and the lea's are relative to the field's end.
    .section .rodata
    .p2align 6
    .globl walk_head_template
walk_head_template:
    WALK_HEAD .Ltemplate_skip, .Ltemplate_top, 0, 1
.Lhead_end:
.Ltemplate_top:
    .globl walk_tail_template
walk_tail_template:
    WALK_TAIL .Ltemplate_top, .Ltemplate_skip, 0, 1
.Ltail_end:
    .globl walk_vector_tail_template
walk_vector_tail_template:
    WALK_TAIL .Ltemplate_top, .Ltemplate_vector_skip, 1
.Lvector_tail_end:
    .globl walk_passes_template
walk_passes_template:
    movl    %edx, %esi
    movl    $1, %edx
.Lpasses_end:

// The layout of the templates (memtests/walk_writer_x86_64.cpp, which pins the record's form).
    .p2align 2
    .globl walk_layout
walk_layout:
    .long   .Lhead_end - walk_head_template
    .long   .Lfield_skip_units - walk_head_template - 4
    .long   .Lfield_skip_passes - walk_head_template - 4
    .long   .Lfield_mask - walk_head_template - 4
    .long   .Lfield_shift - walk_head_template - 1
    .long   .Lfield_unit_bytes - walk_head_template - 4
    .long   .Lfield_unit_code - walk_head_template - 4
    .long   .Lfield_top - walk_head_template - 4
    .long   .Ltail_end - walk_tail_template
    .long   .Lvector_tail_end - walk_vector_tail_template
    .long   .Lfield_advance - walk_tail_template - 4
    .long   .Lfield_loop - walk_tail_template - 4
    .long   .Lpasses_end - walk_passes_template
    .long   WALK_TOP
    .long   WALK_TOP - WALK_LINE_INSN_ROOM

    .section .note.GNU-stack, "", @progbits
