// The 80-bit extended arithmetic in integer code. It runs a few dozen times per benchmark, outside
// every timed span, and must fit a .COM: so it is written for size, with significands as arrays
// of 32-bit limbs moved one bit at a time, rather than for speed.
#include "ext80.h"

#define SIGN_BIT 0x8000u
#define EXPONENT_MASK 0x7FFFu
#define LIMB_TOP 0x80000000u

#define DOUBLE_BIAS 1023
#define DOUBLE_EXPONENT_MAX 0x7FF
#define DOUBLE_FRACTION_BITS 52

// A value being worked on: its sign, its biased exponent (not yet held to the format's range)
// and a 96-bit significand, limb 2 the most significant, standing for m * 2^(exponent - 16383 -
// 95). Normalised, bit 95 is the integer bit; the 32 bits below the 64 that are kept are guard
// bits, bit 0 a sticky bit that records whether anything was shifted out below it.
#define LIMBS 3
#define WORK_BITS 96
struct work {
    uint32_t m[LIMBS];
    int32_t exponent;
    uint16_t sign;
};

static void shift_left1(uint32_t* m) {
    uint32_t carry = 0;
    for (int i = 0; i < LIMBS; i++) {
        const uint32_t out = m[i] >> 31;
        m[i] = m[i] << 1 | carry;
        carry = out;
    }
}

// Shifts right by count bits. With sticky set, every bit shifted out is kept as a 1 in bit 0,
// so a count beyond the width leaves just that bit and the count can be capped.
static void shift_right(uint32_t* m, int32_t count, bool sticky) {
    if (count > WORK_BITS + 2) count = WORK_BITS + 2;
    for (; count > 0; count--) {
        const uint32_t lost = m[0] & 1;
        for (int i = 0; i < LIMBS; i++) m[i] = m[i] >> 1 | (i + 1 < LIMBS ? m[i + 1] << 31 : 0);
        if (sticky) m[0] |= lost;
    }
}

// a += b, or a -= b; returns the carry or borrow out of the top limb.
static uint32_t add_m(uint32_t* a, const uint32_t* b, bool subtract) {
    uint32_t carry = 0;
    for (int i = 0; i < LIMBS; i++) {
        const uint32_t addend = b[i] + carry;
        carry = addend < carry;  // b[i] was all ones and a carry came in
        const uint32_t before = a[i];
        a[i] = subtract ? before - addend : before + addend;
        carry |= subtract ? a[i] > before : a[i] < addend;
    }
    return carry;
}

static bool below_m(const uint32_t* a, const uint32_t* b) {
    for (int i = LIMBS - 1; i >= 0; i--) {
        if (a[i] != b[i]) return a[i] < b[i];
    }
    return false;
}

static bool is_zero_m(const uint32_t* m) { return (m[0] | m[1] | m[2]) == 0; }

static void unpack(const ext80& x, work* w) {
    w->m[0] = 0;
    w->m[1] = x.low;
    w->m[2] = x.high;
    w->exponent = x.sign_exponent & EXPONENT_MASK;
    w->sign = x.sign_exponent & SIGN_BIT;
}

// Rounds the normalised significand to its top `keep` bits, to nearest with ties to even, and
// leaves them as an integer at the bottom of the limbs. Limb 2 is then 0, but for a carry out
// of 64 kept bits. A keep of 0 or less gives 0, or 1 when the value rounds up.
static void round_to(work* w, int32_t keep) {
    shift_right(w->m, WORK_BITS - 2 - keep, true);  // the rounding bit to bit 1, sticky to bit 0
    const uint32_t low = w->m[0] & 3;
    shift_right(w->m, 2, false);
    if ((low & 2) != 0 && ((low & 1) != 0 || (w->m[0] & 1) != 0)) {
        static const uint32_t one[LIMBS] = {1, 0, 0};
        add_m(w->m, one, false);
    }
}

// The work value normalised and rounded into the format. Beyond the format's range, where the
// report's formulas never go, a result is infinite or zero.
static ext80 pack(work* w) {
    ext80 x;
    x.low = x.high = 0;
    x.sign_exponent = w->sign;
    if (is_zero_m(w->m)) return x;
    while ((w->m[2] & LIMB_TOP) == 0) {
        shift_left1(w->m);
        w->exponent--;
    }
    round_to(w, 64);
    if (w->m[2] != 0) {  // rounded up to 2^64: the next binade
        w->m[1] = LIMB_TOP;
        w->exponent++;
    }
    if (w->exponent <= 0) return x;
    if (w->exponent >= (int32_t)EXPONENT_MASK) {
        x.high = LIMB_TOP;
        x.sign_exponent |= EXPONENT_MASK;
        return x;
    }
    x.low = w->m[0];
    x.high = w->m[1];
    x.sign_exponent |= (uint16_t)w->exponent;
    return x;
}

ext80 ext_from_i32(int32_t value) {
    // The magnitude in limb 2 stands for itself at exponent bias + 95 - 64.
    work w = {{0, 0, value < 0 ? 0u - (uint32_t)value : (uint32_t)value},
              EXT80_BIAS + 31,
              (uint16_t)(value < 0 ? SIGN_BIT : 0)};
    return pack(&w);
}

union double_bits {
    double value;
    uint32_t half[2];  // little-endian: the low half first
};

// Subnormal doubles come out normalised and exact; infinities and NaNs, which the formulas never
// meet, as large finite values.
ext80 ext_from_double(double value) {
    double_bits d;
    d.value = value;
    const uint32_t high = d.half[1];
    const int32_t exponent = (int32_t)(high >> 20) & DOUBLE_EXPONENT_MAX;
    // The fraction moved up below the integer bit, as the x87 holds it.
    work w = {{0, d.half[0] << 11, (high & 0xFFFFFu) << 11 | d.half[0] >> 21},
              (exponent == 0 ? 1 : exponent) - DOUBLE_BIAS + EXT80_BIAS,
              (uint16_t)((high >> 31) != 0 ? SIGN_BIT : 0)};
    if (exponent != 0) w.m[2] |= LIMB_TOP;
    return pack(&w);
}

// a + b, or a - b: the magnitudes add when the signs agree, else the smaller is taken from the
// larger, whose sign the result keeps. A value shifted by two bits or more keeps at least 30
// guard bits below the 64, and then at most one bit of cancellation follows; a smaller shift is
// exact. So the sticky bit never reaches the rounding position.
static ext80 add_signed(const ext80& a, const ext80& b, uint16_t flip_b) {
    work x, y;
    unpack(a, &x);
    unpack(b, &y);
    y.sign ^= flip_b;
    if (is_zero_m(y.m)) {
        if (is_zero_m(x.m)) x.sign &= y.sign;  // -0 only from -0 + -0
        return pack(&x);
    }
    if (is_zero_m(x.m)) return pack(&y);
    work* larger = &x;
    work* smaller = &y;
    if (y.exponent > x.exponent || (y.exponent == x.exponent && below_m(x.m, y.m))) {
        larger = &y;
        smaller = &x;
    }
    shift_right(smaller->m, larger->exponent - smaller->exponent, true);
    if (x.sign == y.sign) {
        if (add_m(larger->m, smaller->m, false) !=
            0) {  // carried out: one bit down, the carry on top
            shift_right(larger->m, 1, true);
            larger->m[2] |= LIMB_TOP;
            larger->exponent++;
        }
    } else {
        add_m(larger->m, smaller->m, true);
        if (is_zero_m(larger->m)) larger->sign = 0;  // an exact zero is +0 when rounding to nearest
    }
    return pack(larger);
}

ext80 ext_add(const ext80& a, const ext80& b) { return add_signed(a, b, 0); }
ext80 ext_sub(const ext80& a, const ext80& b) { return add_signed(a, b, SIGN_BIT); }

// a * b, or a / b. Zero operands give zero, and a zero divisor the infinity of the format.
static ext80 multiply_or_divide(const ext80& a, const ext80& b, bool divide) {
    work x, y;
    unpack(a, &x);
    unpack(b, &y);
    work r = {{0, 0, 0}, 0, (uint16_t)(x.sign ^ y.sign)};
    if (is_zero_m(x.m)) return pack(&r);
    if (is_zero_m(y.m)) {
        r.m[2] = divide ? LIMB_TOP : 0;
        r.exponent = EXPONENT_MASK;
        return pack(&r);
    }
    if (!divide) {
        // The 128-bit product of the two 64-bit significands (limbs 1 and 2 of each), its lowest
        // limb folded into the sticky bit.
        uint32_t p[4] = {0, 0, 0, 0};
        for (int i = 0; i < 2; i++) {
            uint32_t carry = 0;
            for (int j = 0; j < 2; j++) {
                const uint64_t t = (uint64_t)x.m[1 + i] * y.m[1 + j] + p[i + j] + carry;
                p[i + j] = (uint32_t)t;
                carry = (uint32_t)(t >> 32);
            }
            p[i + 2] = carry;
        }
        r.m[0] = p[1] | (p[0] != 0);
        r.m[1] = p[2];
        r.m[2] = p[3];
        r.exponent = x.exponent + y.exponent - EXT80_BIAS + 1;
    } else {
        // Long division, one quotient bit a step, 96 of them; whatever remains is sticky. The
        // remainder stays below twice the divisor, which three limbs hold.
        uint32_t remainder[LIMBS] = {x.m[1], x.m[2], 0};
        const uint32_t divisor[LIMBS] = {y.m[1], y.m[2], 0};
        for (int step = 0; step < WORK_BITS; step++) {
            shift_left1(r.m);
            if (!below_m(remainder, divisor)) {
                add_m(remainder, divisor, true);
                r.m[0] |= 1;
            }
            shift_left1(remainder);
        }
        r.m[0] |= !is_zero_m(remainder);
        r.exponent = x.exponent - y.exponent + EXT80_BIAS;
    }
    return pack(&r);
}

ext80 ext_mul(const ext80& a, const ext80& b) { return multiply_or_divide(a, b, false); }
ext80 ext_div(const ext80& a, const ext80& b) { return multiply_or_divide(a, b, true); }

// The sign of a - b orders them: the difference is 0 only when they are equal, and rounding never
// changes its sign.
int ext_compare(const ext80& a, const ext80& b) {
    const ext80 difference = ext_sub(a, b);
    if ((difference.high | difference.low) == 0) return 0;
    return (difference.sign_exponent & SIGN_BIT) != 0 ? -1 : 1;
}

double ext_to_double(const ext80& value) {
    work w;
    unpack(value, &w);
    double_bits d;
    d.half[0] = 0;
    d.half[1] = (uint32_t)w.sign << 16;
    if (is_zero_m(w.m)) return d.value;
    const int32_t exponent = w.exponent - EXT80_BIAS + DOUBLE_BIAS;
    if (exponent >= DOUBLE_EXPONENT_MAX) {
        d.half[1] |= (uint32_t)DOUBLE_EXPONENT_MAX << 20;
        return d.value;
    }
    round_to(&w, exponent > 0 ? 53 : 52 + exponent);  // fewer bits in a subnormal
    // The integer bit, when present, adds 1 to the exponent field; so does a carry out of the
    // fraction, which may reach infinity, and a subnormal rounded up to normal finds its field 1.
    const uint64_t field =
        exponent > 0 ? (uint64_t)(uint32_t)(exponent - 1) << DOUBLE_FRACTION_BITS : 0;
    const uint64_t magnitude = field + ((uint64_t)w.m[1] << 32 | w.m[0]);
    d.half[0] = (uint32_t)magnitude;
    d.half[1] |= (uint32_t)(magnitude >> 32);
    return d.value;
}

int64_t ext_trunc_i64(const ext80& value) {
    const uint64_t indefinite_integer = (uint64_t)1 << 63;
    work w;
    unpack(value, &w);
    const int32_t unbiased = w.exponent - EXT80_BIAS;
    if (is_zero_m(w.m) || unbiased < 0) return 0;
    if (unbiased >= 63) return (int64_t)indefinite_integer;  // also -2^63 itself: the same bits
    shift_right(w.m, WORK_BITS - 1 - unbiased, false);
    const uint64_t magnitude = (uint64_t)w.m[1] << 32 | w.m[0];
    return (int64_t)(w.sign != 0 ? 0 - magnitude : magnitude);
}
