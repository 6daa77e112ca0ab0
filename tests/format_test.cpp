// The DOS printf subset, built for the host and compared byte for byte with the host's snprintf.
#include "platform/dos/format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

// Width map: under -m16 int and long are both 32 bits; here long is 64. %ld therefore reads a
// 64-bit long in this test, so the comparison covers the 32-bit values the program passes and
// more; %d covers the 32-bit int that is the same on both targets.

namespace {

// The formatter as an snprintf, for the comparisons with the host's; the program itself formats
// through pf_snprintf and pf_printf.
int fmt_snprintf(char* buf, size_t cap, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = fmt_vsnprintf(buf, cap, fmt, ap);
    va_end(ap);
    return n;
}

long g_cases = 0;  // comparisons made, printed at the end of each differential test

std::string bits_of(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    char s[32];
    std::snprintf(s, sizeof s, "0x%016llx", static_cast<unsigned long long>(b));
    return s;
}

template <typename... A>
::testing::AssertionResult same(const char* fmt, A... args) {
    ++g_cases;
    char want[1024];
    char got[1024];
    std::memset(got, 0x5A, sizeof got);
    int nw = std::snprintf(want, sizeof want, fmt, args...);
    int ng = fmt_snprintf(got, sizeof got, fmt, args...);
    if (nw == ng && std::strcmp(want, got) == 0) return ::testing::AssertionSuccess();
    got[sizeof got - 1] = 0;
    return ::testing::AssertionFailure() << "format \"" << fmt << "\": host \"" << want << "\" ("
                                         << nw << "), ours \"" << got << "\" (" << ng << ")";
}

// Same as same(), with the double's bits in the message so that a random failure can be replayed.
::testing::AssertionResult same_double(const char* fmt, double v) {
    ::testing::AssertionResult r = same(fmt, v);
    if (!r) r << " for bits " << bits_of(v);
    return r;
}

const char* const kDoubleFormats[] = {
    "%f",       "%.0f",    "%.1f",  "%.2f",  "%.3f",     "%.4f",     "%.5f",  "%.6f",
    "%.7f",     "%.8f",    "%.9f",  "%0.2f", "%0.3f",    "%6.3f",    "%.f",   "%12.4f",
    "%-12.4f|", "%012.4f", "%+.2f", "% .2f", "%-+9.1f|", "%+012.3f", "%3.0f", "%1.9f"};

double subnormal() { return std::numeric_limits<double>::denorm_min() * 12345.0; }

const double kDoubleValues[] = {
    0.0,
    -0.0,
    0.0005,
    0.0015,
    0.0025,
    -0.0025,
    0.125,
    0.375,
    2.5,
    3.5,
    -2.5,
    0.5,
    1.5,
    2.675,
    1.005,
    0.045,
    1e-7,
    5e-10,
    4.9999999999e-10,
    1.0,
    9.9995,
    99.5,
    999999.9999999,
    1e15,
    1e16,
    1e17,
    1e22,
    1e23,
    4294967295.0,
    4294967296.5,
    18446744073709551616.0,
    18446744073709551615.0 * 3.0,
    1.7976931348623157e308,
    DBL_MAX,
    -DBL_MAX,
    DBL_MIN,
    -DBL_MIN,
    DBL_EPSILON,
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    HUGE_VAL,
    -HUGE_VAL,
    123.456,
    -123.456,
    1234.5678,
    0.3,
    0.1,
    0.7,
    2.0 / 3.0,
    1.0 / 3.0,
    3.14159265358979,
    299792458.0,
    6.02214076e23,
    1.602176634e-19,
    65535.99999,
    65536.0,
};

TEST(FormatTable, Doubles) {
    long before = g_cases;
    for (const char* fmt : kDoubleFormats) {
        for (double v : kDoubleValues) EXPECT_TRUE(same_double(fmt, v));
        EXPECT_TRUE(same_double(fmt, subnormal()));
        EXPECT_TRUE(same_double(fmt, std::nan("")));
        EXPECT_TRUE(same_double(fmt, -std::nan("")));
        EXPECT_TRUE(same_double(fmt, std::numeric_limits<double>::signaling_NaN()));
    }
    std::printf("%ld cases\n", g_cases - before);
}

struct IntRow {
    const char* fmt;
    int v;
};

const IntRow kIntRows[] = {
    {"%d", 0},      {"%d", 1},         {"%d", -1},       {"%d", INT32_MAX}, {"%d", INT32_MIN},
    {"%9d", 12345}, {"%-9d|", -12345}, {"%09d", -12345}, {"%3d", 123456},   {"%+d", 5},
    {"% d", 5},     {"%+d", -5},       {"%.3d", 7},      {"%.0d", 0},       {"%5.0d|", 0},
    {"%05.1d", 3},  {"%-05d|", 42},    {"%u", -1},       {"%10u", 4000000}, {"%+u", 5},
    {"%c", 'A'},    {"%3c|", 'z'},     {"%-3c|", 'z'},   {"%03c", 'q'},     {"[%%] %d", 9},
    {"%d%%", 50},   {"%5%%d", 3},      {"%-+ 07d", 77},
};

struct LongRow {
    const char* fmt;
    long v;
};

const LongRow kLongRows[] = {
    {"%ld", 0L},          {"%ld", 86400L},    {"%ld", -86400L},  {"%9ld", 1000000L},
    {"%3ld", 18L},        {"%3ld", 1234L},    {"%-9ld|", 7L},    {"%09ld", -7L},
    {"%ld", INT32_MAX},   {"%ld", INT32_MIN}, {"%ld", LONG_MAX}, {"%ld", LONG_MIN},
    {"%lu", 4294967295L}, {"%lu", -1L},       {"%12lu", 99L},    {"%+ld", 3L},
    {"%.12ld", -5L},      {"%lu", LONG_MIN},
};

struct StrRow {
    const char* fmt;
    const char* v;
};

const StrRow kStrRows[] = {
    {"%s", ""},         {"%s", "kestrel"}, {"%10s|", "byte"},     {"%-10s|", "byte"},
    {"%010s", "byte"},  {"%.2s", "byte"},  {"%6.2s|", "byte"},    {"%s", nullptr},
    {"%.3s|", nullptr}, {"%8s|", nullptr}, {"no conversion", ""},
};

TEST(FormatTable, IntegersStringsCharacters) {
    long before = g_cases;
    for (const IntRow& r : kIntRows) EXPECT_TRUE(same(r.fmt, r.v));
    for (const LongRow& r : kLongRows) EXPECT_TRUE(same(r.fmt, r.v));
    EXPECT_TRUE(same("%lu", 4294967295UL));
    EXPECT_TRUE(same("%lu", ULONG_MAX));
    for (const StrRow& r : kStrRows) EXPECT_TRUE(same(r.fmt, r.v));
    std::printf("%ld cases\n", g_cases - before);
}

// The report's own lines, with the argument types the program passes.
TEST(FormatTable, ReportLines) {
    EXPECT_TRUE(same("%9ld iterations in %6.3f seconds (%3ld ticks; %ld counts).\n", 1000000L,
                     5.4945, 100L, 123456789L));
    EXPECT_TRUE(
        same("%9ld iterations in %6.3f seconds (%3ld ticks; %ld counts).\n", 12L, 0.0005, 0L, -1L));
    EXPECT_TRUE(
        same("Execution rate: %0.3f %ss/sec; %0.3f usec/%s ", 181.9875, "Kbyte", 5.4945, "Kbyte"));
    EXPECT_TRUE(
        same("Execution rate: %0.3f %ss/sec; %0.3f usec/%s ", 1e9 / 7.0, "Mbyte", 0.0025, "byte"));
    EXPECT_TRUE(same("%0.2f%% of %s, %d of %lu\n", 99.995, "time", -3, 4294967295UL));
}

// Unsupported conversions are copied through as their text, without using up an argument.
TEST(FormatTable, UnsupportedConversionsPassThrough) {
    char buf[128];
    struct Case {
        const char* fmt;
        const char* want;
    };
    const Case cases[] = {
        {"%x", "%x"},   {"a%5.2qb", "a%5.2qb"}, {"%lld", "%lld"}, {"%ls", "%ls"},
        {"%lc", "%lc"}, {"%l%", "%l%"},         {"100%", "100%"}, {"%-08.3", "%-08.3"},
        {"%*d", "%*d"}, {"%x|%d", "%x|11"},  // the int is still there for the %d
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fmt_snprintf(buf, sizeof buf, c.fmt, 11), static_cast<int>(std::strlen(c.want)))
            << c.fmt;
        EXPECT_STREQ(buf, c.want) << c.fmt;
    }
    // %f beyond precision 9 is not converted, but its double is used up: what follows stays right.
    EXPECT_EQ(fmt_snprintf(buf, sizeof buf, "%.10f|%d|%s", 1.5, 42, "ok"), 11);
    EXPECT_STREQ(buf, "%.10f|42|ok");
}

// Fixed seeds: a failure names the format and the double's bits, so it can be replayed.
TEST(FormatDifferential, RandomBitPatterns) {
    long before = g_cases;
    std::mt19937_64 rng(20240501);
    for (int i = 0; i < 30000; ++i) {
        uint64_t b = rng();
        double v;
        std::memcpy(&v, &b, sizeof v);
        for (int p = 0; p <= 10; ++p) ASSERT_TRUE(same_double(kDoubleFormats[p], v));
    }
    std::printf("%ld cases\n", g_cases - before);
}

TEST(FormatDifferential, RandomMagnitudes) {
    long before = g_cases;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mant(1.0, 10.0);
    std::uniform_int_distribution<int> exp10(-12, 24);
    std::uniform_int_distribution<int> exp2(-1074, 1023);
    for (int i = 0; i < 30000; ++i) {
        double a = mant(rng) * std::pow(10.0, exp10(rng));
        double c = std::ldexp(mant(rng), exp2(rng));
        if (rng() & 1) a = -a;
        for (int p = 0; p <= 10; ++p) {
            ASSERT_TRUE(same_double(kDoubleFormats[p], a));
            ASSERT_TRUE(same_double(kDoubleFormats[p], c));
        }
    }
    std::printf("%ld cases\n", g_cases - before);
}

// Dyadic fractions k / 2^t land exactly on a tie at many precisions (0.125 at "%.2f"); values
// one step either side of a decimal half test that a near tie is not taken for one.
TEST(FormatDifferential, TiesAndNearTies) {
    long before = g_cases;
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) {
        int t = 1 + static_cast<int>(rng() % 24);
        double k = static_cast<double>(rng() % 100000000);
        double v = std::ldexp(k, -t);
        int p = static_cast<int>(rng() % 10);
        double half = (std::floor(k / 7.0) + 0.5) / std::pow(10.0, p);
        for (int q = 0; q <= 10; ++q) ASSERT_TRUE(same_double(kDoubleFormats[q], v));
        ASSERT_TRUE(same_double(kDoubleFormats[p + 1], half));
        ASSERT_TRUE(same_double(kDoubleFormats[p + 1], std::nextafter(half, 0.0)));
        ASSERT_TRUE(same_double(kDoubleFormats[p + 1], std::nextafter(half, HUGE_VAL)));
    }
    std::printf("%ld cases\n", g_cases - before);
}

// Random flags, widths and precisions on random doubles and integers.
TEST(FormatDifferential, RandomSpecs) {
    long before = g_cases;
    std::mt19937_64 rng(3);
    const char flag_chars[] = "-0+ ";
    for (int i = 0; i < 40000; ++i) {
        std::string conv = "[%";
        for (char f : std::string(flag_chars))
            if (rng() % 4 == 0) conv += f;
        if (rng() % 2) conv += std::to_string(rng() % 30);
        bool with_prec = rng() % 3 != 0;
        unsigned prec = static_cast<unsigned>(rng() % 10);
        if (with_prec) conv += "." + std::to_string(prec);
        uint64_t r = rng();
        switch (rng() % 6) {
            case 0: {
                double v;
                std::memcpy(&v, &r, sizeof v);
                if (rng() % 2)
                    v = std::ldexp(static_cast<double>(r >> 11),
                                   static_cast<int>(rng() % 120) - 90);
                ASSERT_TRUE(same_double((conv + "f]").c_str(), v));
                break;
            }
            case 1:
                ASSERT_TRUE(
                    same((conv + "d]").c_str(), static_cast<int>(static_cast<uint32_t>(r))));
                break;
            case 2:
                ASSERT_TRUE(same((conv + "ld]").c_str(), static_cast<long>(r) >> (rng() % 64)));
                break;
            case 3:
                ASSERT_TRUE(same((conv + "u]").c_str(), static_cast<unsigned>(r)));
                break;
            case 4:
                ASSERT_TRUE(
                    same((conv + "lu]").c_str(), static_cast<unsigned long>(r) >> (rng() % 64)));
                break;
            default:
                ASSERT_TRUE(same((conv + "s]").c_str(), "ram"));
                break;
        }
    }
    std::printf("%ld cases\n", g_cases - before);
}

TEST(FormatDifferential, RandomInts) {
    long before = g_cases;
    std::mt19937_64 rng(5);
    for (int i = 0; i < 50000; ++i) {
        uint64_t r = rng();
        int v = static_cast<int>(static_cast<uint32_t>(r));
        ASSERT_TRUE(same("%d|%9d|%-3d|%011d", v, v, v, v));
        ASSERT_TRUE(same("%u %ld %ld %lu", static_cast<unsigned>(v), static_cast<long>(v),
                         static_cast<long>(r),
                         static_cast<unsigned long>(static_cast<uint32_t>(r))));
    }
    std::printf("%ld cases\n", g_cases - before);
}

// A buffer filled with a canary: every cap from 0 to past the length writes exactly what the
// host's snprintf writes, the NUL included, and not one byte outside [buf, buf + cap).
TEST(FormatTruncation, CanaryBuffer) {
    const char* fmt = "%9ld iterations in %6.3f seconds (%3ld ticks; %ld counts).";
    char full[128];
    const int len = std::snprintf(full, sizeof full, fmt, 1000000L, 5.4945, 100L, 123456789L);
    ASSERT_GT(len, 0);
    const unsigned char kCanary = 0xA5;
    const size_t kGuard = 16;
    for (size_t cap = 0; cap <= static_cast<size_t>(len) + 4; ++cap) {
        unsigned char ours[256];
        unsigned char host[256];
        std::memset(ours, kCanary, sizeof ours);
        std::memset(host, kCanary, sizeof host);
        char* ob = reinterpret_cast<char*>(ours + kGuard);
        char* hb = reinterpret_cast<char*>(host + kGuard);
        EXPECT_EQ(fmt_snprintf(ob, cap, fmt, 1000000L, 5.4945, 100L, 123456789L), len)
            << "cap " << cap;
        std::snprintf(hb, cap, fmt, 1000000L, 5.4945, 100L, 123456789L);
        EXPECT_EQ(std::memcmp(ours, host, sizeof ours), 0) << "cap " << cap;
        for (size_t i = 0; i < sizeof ours; ++i) {
            if (i >= kGuard && i < kGuard + cap) continue;
            ASSERT_EQ(ours[i], kCanary) << "cap " << cap << ": byte " << i << " written";
        }
        if (cap > 0) {
            size_t kept = cap - 1 < static_cast<size_t>(len) ? cap - 1 : static_cast<size_t>(len);
            EXPECT_EQ(std::memcmp(ob, full, kept), 0) << "cap " << cap;
            EXPECT_EQ(ob[kept], '\0') << "cap " << cap;
        }
    }
    // No buffer at all: cap 0 measures only.
    EXPECT_EQ(fmt_snprintf(nullptr, 0, "%s=%d", "x", 12345), 7);
}

void append(void* ctx, char c) { static_cast<std::string*>(ctx)->push_back(c); }

int format_to(std::string* out, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = fmt_vformat(append, out, fmt, ap);
    va_end(ap);
    return n;
}

// The sink sees every character, the NUL of a %c too, and the count matches.
TEST(FormatSink, HandsEveryCharacterToPut) {
    std::string out;
    EXPECT_EQ(format_to(&out, "a%cb%5.1f|%-4s|", '\0', -0.05, "x"), 14);
    EXPECT_EQ(out, std::string("a\0b -0.1|x   |", 14));
    out.clear();
    EXPECT_EQ(format_to(&out, ""), 0);
    EXPECT_TRUE(out.empty());
}

}  // namespace
