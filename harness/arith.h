// Integer conversions and wrap-around arithmetic in the forms the x87 and the 386 give them.
#pragma once

#include <stdint.h>

#include "ext80.h"

// A real value to a signed 32-bit integer: truncated toward zero to a 64-bit integer, whose low
// 32 bits are the result. Beyond the 64-bit range, and for NaN, the x87 stores its "integer
// indefinite" (only the sign bit set), whose low half is 0.
static inline int32_t real_to_int32(const ext80& x) { return (int32_t)(uint32_t)ext_trunc_i64(x); }

// 32-bit sums and differences that wrap modulo 2^32 as the processor's do.
static inline int32_t wrap_add(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a + (uint32_t)b);
}
static inline int32_t wrap_sub(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a - (uint32_t)b);
}
