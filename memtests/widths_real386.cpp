// The access width of the MS-DOS build: the 386's 32-bit accesses, whose bodies blocks_prepare
// writes out (blocks_real386.S).
#include "blocks.h"

extern "C" {
void block_load(far_ptr block);
void block_store(far_ptr block);
void block_lea(far_ptr block);
void block_empty(far_ptr block);
}

const access_width access_widths[] = {
    {32, PF_FEATURE_NONE, block_load, block_store, block_lea, block_empty},
};
