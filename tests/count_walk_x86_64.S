// A walk for the tests of the writer: the program's walk form (walk_x86_64.inc) with a body that
// adds 1 to every 32-bit word of a block, so that after P passes each word of the area holds P.
// Its instruction, like the program's, ends with its 32-bit displacement.

#include "walk_x86_64.inc"

    .text
WALK count_walk32, 4, 0, , disp32, incl offset(%rdi)

    .section .note.GNU-stack, "", @progbits
