// The plain loops that check the program's walks (plain_*.S): one block a turn, no more.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform.h"

typedef void plain_loop(unsigned char* area, int32_t blocks);

// The loops of one access width, and what the processor must offer for them.
struct plain_width {
    uint16_t bits;
    pf_feature needs;
    plain_loop* load;
    plain_loop* store;
    const unsigned char* load_end;  // where each loop's code ends: a probe copies it
    const unsigned char* store_end;
};

extern const plain_width plain_widths[];
extern const int plain_width_count;

// The width of bits, or null.
const plain_width* plain_width_of(unsigned bits);
