// The table of the plain loops.
#include "plain.h"

extern "C" {
// The end labels are declared as arrays so that the bare name is the address just past a loop's
// code; that address minus the loop's own gives the bytes to copy.
#define PLAIN_LOOPS(bits)                              \
    void plain##bits##_load(unsigned char*, int32_t);  \
    void plain##bits##_store(unsigned char*, int32_t); \
    extern const unsigned char plain##bits##_load_end[], plain##bits##_store_end[];
PLAIN_LOOPS(32)
PLAIN_LOOPS(64)
PLAIN_LOOPS(128)
#if defined(__x86_64__)
PLAIN_LOOPS(256)
PLAIN_LOOPS(512)
#endif
}

// Positional, so the order must match plain_width: load and store share a type, and swapping them
// would still compile.
#define PLAIN_WIDTH(bits, needs)                                                      \
    {                                                                                 \
        bits, needs, plain##bits##_load, plain##bits##_store, plain##bits##_load_end, \
            plain##bits##_store_end                                                   \
    }

// The extern declaration in plain.h gives this const table external linkage.
const plain_width plain_widths[] = {
    PLAIN_WIDTH(32, PF_FEATURE_NONE),     PLAIN_WIDTH(64, PF_FEATURE_NONE),
#if defined(__x86_64__)
    PLAIN_WIDTH(128, PF_FEATURE_SSE2),    PLAIN_WIDTH(256, PF_FEATURE_AVX2),
    PLAIN_WIDTH(512, PF_FEATURE_AVX512F),
#else
    PLAIN_WIDTH(128, PF_FEATURE_ASIMD),
#endif
};
const int plain_width_count = sizeof plain_widths / sizeof plain_widths[0];

// A listed width may still be beyond the processor: callers check needs before running its loops.
// 256 gives null except on x86-64.
const plain_width* plain_width_of(unsigned bits) {
    for (int i = 0; i < plain_width_count; i++) {
        if (plain_widths[i].bits == bits) return &plain_widths[i];
    }
    return nullptr;
}
