// printf subset of the MS-DOS runtime; %f is exact decimal conversion done in 32-bit integer
// arithmetic.
#include "format.h"

#include <stdint.h>

namespace {

enum { F_LEFT = 1, F_ZERO = 2, F_PLUS = 4, F_SPACE = 8 };

// The longest conversion is %.9f of DBL_MAX: 309 integer digits, the point and 9 decimals.
const int FIELD_MAX = 320;
const int PREC_MAX = 9;

struct Out {
    fmt_put put;
    void* ctx;
    int count;
    void ch(char c) {
        put(ctx, c);
        ++count;
    }
    void rep(char c, int n) {
        for (; n > 0; --n) ch(c);
    }
    void text(const char* from, const char* to) {
        while (from < to) ch(*from++);
    }
};

// One conversion's flags, width, precision (-1: none) and sign character (0: none).
struct Conv {
    int flags;
    int width;
    int prec;
    char sign;
};

// Emits [sign][zeros]body padded to the width; F_ZERO pads with zeros after the sign, as glibc
// does.
void field(Out& o, const Conv& f, const char* body, int len, int zeros) {
    int pad = f.width - len - zeros - (f.sign != 0);
    int lead = 0;
    int trail = 0;
    if (f.flags & F_LEFT)
        trail = pad;
    else if (f.flags & F_ZERO)
        zeros += pad;
    else
        lead = pad;
    o.rep(' ', lead);
    if (f.sign) o.ch(f.sign);
    o.rep('0', zeros);
    o.text(body, body + len);
    o.rep(' ', trail);
}

// Unsigned big integer in little-endian 16-bit limbs. With 16-bit limbs every product
// (limb * 10 + carry) and every quotient ((remainder << 16 | limb) / 10) fits in 32 bits, so the
// 386 does them natively and nothing needs libgcc's 64-bit division helpers.
// The largest value is a 53-bit significand times 10^9 (< 2^30) shifted left by 971: < 2^1054.
const int LIMBS = 66;

struct Big {
    int n;  // limbs in use; l[n-1] != 0, so zero is n == 0
    uint16_t l[LIMBS];
};

void trim(Big& b) {
    while (b.n > 0 && b.l[b.n - 1] == 0) --b.n;
}

unsigned limb(const Big& b, int i) { return i >= 0 && i < b.n ? b.l[i] : 0u; }

// The 16 bits of b starting at bit off, which may lie below 0 or above the top (zeros there).
unsigned bits16(const Big& b, int off) {
    int w = off >> 4;  // floor division, also for negative off (gcc shifts arithmetically)
    uint32_t pair = limb(b, w + 1) << 16 | limb(b, w);
    return (pair >> (off & 15)) & 0xFFFFu;
}

// b <<= sh for sh >= 0, b >>= -sh (truncating) otherwise. In place: the loop runs in the
// direction in which every limb is read before it is overwritten.
void shift(Big& b, int sh) {
    int n = b.n + (sh >> 4) + 1;
    if (n < 0) n = 0;
    if (n > LIMBS) n = LIMBS;  // only clips limbs that are zero by the bound above
    if (sh > 0) {
        for (int i = n; i-- > 0;) b.l[i] = (uint16_t)bits16(b, 16 * i - sh);
    } else {
        for (int i = 0; i < n; ++i) b.l[i] = (uint16_t)bits16(b, 16 * i - sh);
    }
    b.n = n;
    trim(b);
}

void mul10(Big& b) {
    unsigned carry = 0;
    for (int i = 0; i < b.n; ++i) {
        unsigned t = b.l[i] * 10u + carry;
        b.l[i] = (uint16_t)t;
        carry = t >> 16;
    }
    if (carry) b.l[b.n++] = (uint16_t)carry;
}

// b /= 10; returns the remainder.
unsigned divmod10(Big& b) {
    unsigned rem = 0;
    for (int i = b.n; i-- > 0;) {
        unsigned cur = rem << 16 | b.l[i];
        b.l[i] = (uint16_t)(cur / 10);
        rem = cur % 10;
    }
    trim(b);
    return rem;
}

// Emits the double with bits hi:lo. Finite values: the significand m and exponent e give
// m * 2^e * 10^prec, an exact integer when e >= 0; otherwise it is shifted right by -e and
// rounded to nearest, ties to even, which is what glibc prints in the default rounding mode.
__attribute__((noinline)) void conv_double(Out& o, Conv& f, uint32_t hi, uint32_t lo) {
    if (hi >> 31) f.sign = '-';  // also for -0.0, -nan and negatives that round to zero, as glibc
    int bexp = (int)(hi >> 20 & 0x7FF);
    if (bexp == 0x7FF) {
        f.flags &= ~F_ZERO;  // glibc pads "inf" and "nan" with spaces
        field(o, f, ((hi & 0xFFFFF) | lo) ? "nan" : "inf", 3, 0);
        return;
    }
    int prec = f.prec < 0 ? 6 : f.prec;
    Big b;
    b.l[0] = (uint16_t)lo;
    b.l[1] = (uint16_t)(lo >> 16);
    b.l[2] = (uint16_t)hi;
    b.l[3] =
        (uint16_t)((hi >> 16 & 0xF) | (bexp ? 0x10 : 0));  // implicit bit, absent in subnormals
    b.n = 4;
    trim(b);
    int e = bexp ? bexp - 1075 : -1074;
    for (int i = 0; i < prec; ++i) mul10(b);
    if (e >= 0) {
        shift(b, e);
    } else {
        int s = -e;
        unsigned half = bits16(b, s - 1) & 1;
        unsigned sticky = 0;
        for (int k = 0; k < s - 1 && k < 16 * b.n; ++k) sticky |= bits16(b, k) & 1;
        shift(b, e);
        if (half && (sticky || (limb(b, 0) & 1))) {
            int i = 0;
            while (i < b.n && ++b.l[i] == 0) ++i;  // the limb wrapped to 0: carry on
            if (i == b.n) b.l[b.n++] = 1;
        }
    }
    char buf[FIELD_MAX];
    char* const end = buf + FIELD_MAX;
    char* p = end;
    for (int i = 0; b.n > 0 || i <= prec; ++i) {
        if (i == prec && prec > 0) *--p = '.';
        *--p = (char)('0' + divmod10(b));
    }
    field(o, f, p, (int)(end - p), 0);
}

void conv_int(Out& o, Conv& f, unsigned long u) {
    char buf[3 * sizeof u];  // enough decimal digits for any width of long
    char* const end = buf + sizeof buf;
    char* p = end;
    if (u || f.prec != 0) {  // "%.0d" prints nothing for 0
        do {
            *--p = (char)('0' + u % 10);
            u /= 10;
        } while (u);
    }
    int len = (int)(end - p);
    int zeros = 0;
    if (f.prec >= 0) {
        f.flags &= ~F_ZERO;
        if (f.prec > len) zeros = f.prec - len;
    }
    field(o, f, p, len, zeros);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int fmt_vformat(fmt_put put, void* ctx, const char* fmt, va_list ap) {
    Out o = {put, ctx, 0};
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            o.ch(*p);
            continue;
        }
        const char* const start = p;
        Conv f = {0, 0, -1, 0};
        for (;; ++p) {
            char c = p[1];
            if (c == '-')
                f.flags |= F_LEFT;
            else if (c == '0')
                f.flags |= F_ZERO;
            else if (c == '+')
                f.flags |= F_PLUS;
            else if (c == ' ')
                f.flags |= F_SPACE;
            else
                break;
        }
        for (++p; is_digit(*p); ++p) f.width = f.width * 10 + (*p - '0');
        if (*p == '.') {
            f.prec = 0;
            for (++p; is_digit(*p); ++p) f.prec = f.prec * 10 + (*p - '0');
        }
        bool is_long = *p == 'l';
        if (is_long) ++p;
        char conv = *p;
        bool literal = false;
        char plus = f.flags & F_PLUS    ? '+'
                    : f.flags & F_SPACE ? ' '
                                        : 0;  // for the signed conversions
        if (conv == 'd') {
            long v = is_long ? va_arg(ap, long) : va_arg(ap, int);
            unsigned long u = v;
            f.sign = plus;
            if (v < 0) {
                u = 0 - u;  // also right for LONG_MIN
                f.sign = '-';
            }
            conv_int(o, f, u);
        } else if (conv == 'u') {
            conv_int(o, f, is_long ? va_arg(ap, unsigned long) : va_arg(ap, unsigned));
        } else if (conv == 'f') {
#if defined(__i386__)
            // The i386 ABI passes a double as 8 stack bytes, the same as a long long: reading it as
            // one keeps the value off the x87, whose fld/fstp copy would need an FPU and quiet a
            // signalling NaN. On x86-64 a double travels in an SSE register and is read as itself.
            unsigned long long bits = va_arg(ap, unsigned long long);
#else
            double v = va_arg(ap, double);
            unsigned long long bits;
            __builtin_memcpy(&bits, &v, sizeof bits);
#endif
            f.sign = plus;
            if (f.prec <= PREC_MAX)
                conv_double(o, f, (uint32_t)(bits >> 32), (uint32_t)bits);
            else
                literal = true;  // but its double is used up, so the arguments after it stay right
        } else if (conv == 's' && !is_long) {
            const char* s = va_arg(ap, const char*);
            if (!s) s = f.prec < 0 || f.prec >= 6 ? "(null)" : "";
            int len = 0;
            while ((f.prec < 0 || len < f.prec) && s[len]) ++len;
            f.flags &= ~F_ZERO;
            field(o, f, s, len, 0);
        } else if (conv == 'c' && !is_long) {
            char c = (char)va_arg(ap, int);
            f.flags &= ~F_ZERO;
            field(o, f, &c, 1, 0);
        } else if (conv == '%' && !is_long) {
            o.ch('%');  // glibc pads no "%%", whatever the flags and width
        } else {
            literal = true;  // no argument is read
        }
        if (literal) {  // unsupported: the conversion text goes out as it stands
            o.text(start, *p ? p + 1 : p);
            if (!*p) break;  // the format ended inside the conversion
        }
    }
    return o.count;
}

namespace {

struct Sink {
    char* buf;
    size_t cap;
    size_t pos;
};

void sink_put(void* ctx, char c) {
    Sink* k = static_cast<Sink*>(ctx);
    if (k->pos + 1 < k->cap) k->buf[k->pos] = c;
    ++k->pos;
}

}  // namespace

int fmt_vsnprintf(char* buf, size_t cap, const char* fmt, va_list ap) {
    Sink k = {buf, cap, 0};
    int n = fmt_vformat(sink_put, &k, fmt, ap);
    if (cap) buf[k.pos < cap ? k.pos : cap - 1] = 0;
    return n;
}
