// No walks are written at run time on AArch64: every area is walked as built.
#include "walk_writer.h"

const bool walk_writer_present = false;

size_t walk_code_bytes(block_routine*, uint16_t, walk_plan, int32_t) { return 0; }

size_t write_walk(unsigned char*, size_t, block_routine*, uint16_t, walk_plan, int32_t) {
    return 0;
}

size_t built_walk_bytes(block_routine*, uint16_t) { return 0; }
