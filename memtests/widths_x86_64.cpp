// The access widths of x86-64: their walks, in blocks_x86_64.S.
#include "blocks.h"

extern "C" {
// The walks are defined in assembly and have C linkage, so these names must match its symbols
// exactly. All take the same three arguments, which lets one table row hold any of them.
void walk32_load(far_ptr area, block_count blocks, int32_t passes);
void walk32_store(far_ptr area, block_count blocks, int32_t passes);
// Only the 32-bit and 64-bit widths have a lea walk; the wider rows hold nullptr in that place, so
// it must be tested before a call.
void walk32_lea(far_ptr area, block_count blocks, int32_t passes);
void walk32_empty(far_ptr area, block_count blocks, int32_t passes);
void walk64_load(far_ptr area, block_count blocks, int32_t passes);
void walk64_store(far_ptr area, block_count blocks, int32_t passes);
void walk64_lea(far_ptr area, block_count blocks, int32_t passes);
void walk64_empty(far_ptr area, block_count blocks, int32_t passes);
void walk128_load(far_ptr area, block_count blocks, int32_t passes);
void walk128_store(far_ptr area, block_count blocks, int32_t passes);
void walk128_empty(far_ptr area, block_count blocks, int32_t passes);
void walk256_load(far_ptr area, block_count blocks, int32_t passes);
void walk256_store(far_ptr area, block_count blocks, int32_t passes);
void walk256_empty(far_ptr area, block_count blocks, int32_t passes);
void walk512_load(far_ptr area, block_count blocks, int32_t passes);
void walk512_store(far_ptr area, block_count blocks, int32_t passes);
void walk512_empty(far_ptr area, block_count blocks, int32_t passes);
}

// SSE2 belongs to every x86-64 processor; it is checked all the same, so that a test can hide it.
const access_width access_widths[] = {
    {32, PF_FEATURE_NONE, walk32_load, walk32_store, walk32_lea, walk32_empty},
    {64, PF_FEATURE_NONE, walk64_load, walk64_store, walk64_lea, walk64_empty},
    {128, PF_FEATURE_SSE2, walk128_load, walk128_store, nullptr, walk128_empty},
    {256, PF_FEATURE_AVX2, walk256_load, walk256_store, nullptr, walk256_empty},
    {512, PF_FEATURE_AVX512F, walk512_load, walk512_store, nullptr, walk512_empty},
};
// Follows the table's rows, five here, so a row added or removed needs no change to the count.
const int access_width_count = sizeof access_widths / sizeof access_widths[0];
// Starts at the 32-bit row, which asks for no processor feature, so the pointer is usable before
// any width is chosen. The pointer may be moved to another row, but the rows themselves are
// constant.
const access_width* access_width_chosen = &access_widths[0];
