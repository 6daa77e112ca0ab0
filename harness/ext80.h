// Extended precision in integer code: the x87's 80-bit format (64-bit significand with an
// explicit integer bit, 15-bit exponent biased by 16383), every result rounded to nearest, ties
// to even, as the x87 does with its precision control at 64 bits. The report's formulas are
// written with it, so that every target gives them the same bits with or without a coprocessor
// and no compiler flag can keep a value wider or narrow it earlier than the code says.
#pragma once

#include <stdint.h>

// The x87's own layout: on a little-endian machine its first ten bytes are an 80-bit real.
struct ext80 {
    uint32_t low;            // the significand's low half
    uint32_t high;           // its high half, bit 31 the integer bit, set in every normal number
    uint16_t sign_exponent;  // bit 15 the sign, bits 14..0 the biased exponent
};

#define EXT80_BIAS 16383

ext80 ext_from_i32(int32_t value);
ext80 ext_from_double(double value);  // exact: a double has a 53-bit significand

ext80 ext_add(const ext80& a, const ext80& b);
ext80 ext_sub(const ext80& a, const ext80& b);
ext80 ext_mul(const ext80& a, const ext80& b);
ext80 ext_div(const ext80& a, const ext80& b);

// -1, 0 or 1 as a < b, a == b or a > b (+0 equals -0). It has no answer for unordered values:
// the formulas never give it a NaN.
int ext_compare(const ext80& a, const ext80& b);

// Rounded to nearest, ties to even, with subnormal results and overflow to infinity.
double ext_to_double(const ext80& value);
// Truncated toward zero. NaN and values beyond the range give the x87's "integer indefinite",
// only the sign bit set, as fistp does.
int64_t ext_trunc_i64(const ext80& value);

// A double made exactly from a signed 32-bit integer, without a coprocessor.
static inline double double_from_i32(int32_t value) { return ext_to_double(ext_from_i32(value)); }
