// The access widths of x86-64: their walks, in blocks_x86_64.S.
#include "blocks.h"

extern "C" {
void walk_load(far_ptr area, block_count blocks);
void walk_store(far_ptr area, block_count blocks);
void walk_lea(far_ptr area, block_count blocks);
void walk_empty(far_ptr area, block_count blocks);
}

const access_width access_widths[] = {
    {32, walk_load, walk_store, walk_lea, walk_empty},
};
