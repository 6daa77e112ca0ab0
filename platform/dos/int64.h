// 64-bit division by shift and subtract, in plain C++ with no division of its own, so that gcc
// turns it into 32-bit instructions. Shared by the DOS helpers and their host test.
#pragma once

#include <stdint.h>

// n / d, and n % d into *remainder; d must not be 0.
static inline uint64_t u64_divmod(uint64_t n, uint64_t d, uint64_t* remainder) {
    if ((n >> 32) == 0 && (d >> 32) == 0) {  // the common case, one 32-bit div
        *remainder = (uint32_t)n % (uint32_t)d;
        return (uint32_t)n / (uint32_t)d;
    }
    if (d >> 63) {  // the quotient is 0 or 1, and r << 1 below could overflow
        const uint64_t q = n >= d ? 1 : 0;
        *remainder = n - (q ? d : 0);
        return q;
    }
    uint64_t q = 0;
    uint64_t r = 0;
    for (int bit = 63; bit >= 0; bit--) {
        r = r << 1 | (n >> bit & 1);
        if (r >= d) {
            r -= d;
            q |= (uint64_t)1 << bit;
        }
    }
    *remainder = r;
    return q;
}

static inline uint64_t u64_magnitude(int64_t v) { return v < 0 ? 0 - (uint64_t)v : (uint64_t)v; }

// C's truncating signed division: the quotient's sign from both, the remainder's from n.
static inline int64_t s64_divmod(int64_t n, int64_t d, int64_t* remainder) {
    uint64_t r;
    const uint64_t q = u64_divmod(u64_magnitude(n), u64_magnitude(d), &r);
    *remainder = (int64_t)(n < 0 ? 0 - r : r);
    return (int64_t)((n < 0) != (d < 0) ? 0 - q : q);
}
