// The table of access widths on Linux, made from the processor's list (widths.h); the walks are
// in walks_x86_64.S and walks_aarch64.S.
#include "blocks.h"
#include "widths.h"

#define WALK_DECLARE(name) void name(far_ptr area, block_count blocks, int32_t passes);
#define TWIN_DECLARE_TWINS(bits) WALK_DECLARE(walk##bits##_lea)
#define TWIN_DECLARE_NO_TWINS(bits)
#define WIDTH_DECLARE(bits, feature, twins) \
    WALK_DECLARE(walk##bits##_load)         \
    WALK_DECLARE(walk##bits##_store)        \
    WALK_DECLARE(walk##bits##_empty)        \
    TWIN_DECLARE_##twins(bits)

extern "C" {
ACCESS_WIDTHS(WIDTH_DECLARE, WIDTH_DECLARE)
}

#define TWIN_TWINS(bits) walk##bits##_lea
#define TWIN_NO_TWINS(bits) nullptr
#define WIDTH_ENTRY(bits, feature, twins)                                                 \
    {bits, PF_FEATURE_##feature, walk##bits##_load, walk##bits##_store, TWIN_##twins(bits), \
     walk##bits##_empty},

// SSE2 belongs to every x86-64 processor and NEON to every AArch64 one that Linux runs on; each
// is checked all the same, so that a test can hide it.
const access_width access_widths[] = {ACCESS_WIDTHS(WIDTH_ENTRY, WIDTH_ENTRY)};
const int access_width_count = sizeof access_widths / sizeof access_widths[0];
const access_width* access_width_chosen = &access_widths[0];
