// The access widths of AArch64: their walks, in blocks_aarch64.S.
#include "blocks.h"

extern "C" {
void walk32_load(far_ptr area, block_count blocks, int32_t passes);
void walk32_store(far_ptr area, block_count blocks, int32_t passes);
void walk32_lea(far_ptr area, block_count blocks, int32_t passes);
void walk32_empty(far_ptr area, block_count blocks, int32_t passes);
void walk64_load(far_ptr area, block_count blocks, int32_t passes);
void walk64_store(far_ptr area, block_count blocks, int32_t passes);
void walk64_lea(far_ptr area, block_count blocks, int32_t passes);
void walk64_empty(far_ptr area, block_count blocks, int32_t passes);
void walk128_load(far_ptr area, block_count blocks, int32_t passes);
void walk128_store(far_ptr area, block_count blocks, int32_t passes);
void walk128_empty(far_ptr area, block_count blocks, int32_t passes);
}

// NEON belongs to every AArch64 processor that Linux runs on; it is checked all the same, so
// that a test can hide it.
const access_width access_widths[] = {
    {32, PF_FEATURE_NONE, walk32_load, walk32_store, walk32_lea, walk32_empty},
    {64, PF_FEATURE_NONE, walk64_load, walk64_store, walk64_lea, walk64_empty},
    {128, PF_FEATURE_ASIMD, walk128_load, walk128_store, nullptr, walk128_empty},
};
const int access_width_count = sizeof access_widths / sizeof access_widths[0];
const access_width* access_width_chosen = &access_widths[0];
