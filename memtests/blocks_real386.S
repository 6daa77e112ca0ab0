// The block bodies for the MS-DOS build (16-bit real mode on a 386, called from gcc -m16 code
// with calll). Every body instruction addresses DS:BX plus a displacement in its 16-bit form,
// offset 0 and those below 128 included, so that loads, stores and their lea twins are all five
// bytes long: 66 8B/89/8D 87 d16.
//
// The three bodies of 256 instructions would be 3.8 KB of the .COM. They are written out at run
// time instead, into .bss, by blocks_prepare, before the first loop runs; what runs is the same
// instruction stream. Each is block_empty with its 256 instructions between entering and
// leaving the block.

#define BLOCK_ACCESSES 256
#include "block_layout.h"
#define ACCESS_STEP 4

// One body instruction: operand-size prefix, opcode, ModRM mod=10 (disp16) reg=eax rm=[bx].
#define PREFIX_OPERAND_SIZE 0x66
#define OPCODE_LOAD 0x8B   // mov r32, r/m32
#define OPCODE_STORE 0x89  // mov r/m32, r32
#define OPCODE_LEA 0x8D
#define MODRM_EAX_BX_DISP16 0x87
#define INSTRUCTION_BYTES 5

    .code16
    .text

// block_empty, and the entry and exit of every body.
// Entry: the far pointer argument (offset, then segment) at 4(%esp), above the return address;
// DS is our segment. Saves DS and BX, loads the block's base into DS:BX, and puts both back.
// Clobbers: eax in the bodies (loaded or computed; the stores write whatever it holds). Leaves
// with retl.
    .p2align 4
    .globl block_empty
block_empty:
.Lblock_entry:
    pushw   %ds
    pushw   %bx
    ldsw    8(%esp), %bx
.Lblock_exit:
    popw    %bx
    popw    %ds
    retl
.Lblock_exit_end:

#define ENTRY_BYTES (.Lblock_exit - .Lblock_entry)
#define EXIT_BYTES (.Lblock_exit_end - .Lblock_exit)
#define BODY_BYTES (ENTRY_BYTES + BLOCK_ACCESSES * INSTRUCTION_BYTES + EXIT_BYTES)
// The length of one body, as an absolute symbol for the tools that check what was written.
    .globl block_body_bytes
    .set    block_body_bytes, BODY_BYTES

// blocks_prepare: writes block_load, block_store and block_lea into their places. Idempotent.
// Entry: from C with calll; DS = ES = our segment, DF clear (as gcc code leaves them).
// Saves: esi, edi, and all else but eax, ecx, edx. Clobbers: eax, ecx, edx, flags. Leaves with
// retl.
    .globl blocks_prepare
blocks_prepare:
    pushl   %esi
    pushl   %edi
    movw    $block_load, %di
    movb    $OPCODE_LOAD, %dl
    call    write_body
    movw    $block_store, %di
    movb    $OPCODE_STORE, %dl
    call    write_body
    movw    $block_lea, %di
    movb    $OPCODE_LEA, %dl
    call    write_body
    popl    %edi
    popl    %esi
    retl

// write_body: one body at ES:DI with the opcode in DL: the entry, 256 instructions at
// displacements 0, 4, ..., 1020, the exit. Clobbers: ax, cx, si, di, flags.
write_body:
    movw    $.Lblock_entry, %si
    movw    $ENTRY_BYTES, %cx
    rep movsb
    xorw    %cx, %cx                // the displacement
1:  movb    $PREFIX_OPERAND_SIZE, %al
    stosb
    movb    %dl, %al
    stosb
    movb    $MODRM_EAX_BX_DISP16, %al
    stosb
    movw    %cx, %ax                // low byte first
    stosw
    addw    $ACCESS_STEP, %cx
    cmpw    $BLOCK_BYTES, %cx
    jne     1b
    movw    $.Lblock_exit, %si
    movw    $EXIT_BYTES, %cx
    rep movsb
    ret

    .bss
    .p2align 4
    .globl block_load
block_load:
    .skip   BODY_BYTES
    .p2align 4
    .globl block_store
block_store:
    .skip   BODY_BYTES
    .p2align 4
    .globl block_lea
block_lea:
    .skip   BODY_BYTES

    .section .note.GNU-stack, "", @progbits
