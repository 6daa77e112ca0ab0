// The integer 80-bit arithmetic against the x87 itself: on x86-64, long double is that very
// format, so every operation and every figure of the report can be checked bit for bit. Built on
// x86-64 only.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "arith.h"
#include "ext80.h"
#include "report.h"
#include "report_cases.h"
#include "settings.h"

namespace {

static_assert(sizeof(long double) >= 10 && LDBL_MANT_DIG == 64, "the x87's extended format");

long double to_ld(const ext80& x) {
    long double v = 0;
    std::memcpy(&v, &x, 10);
    return v;
}

ext80 to_ext(long double v) {
    ext80 x;
    std::memcpy(&x, &v, 10);
    return x;
}

std::string hex(long double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%La", v);
    return text;
}

// The same ten bytes: the same value, and the same sign of zero.
::testing::AssertionResult same_bits(const ext80& got, long double want) {
    const ext80 w = to_ext(want);
    if (got.low == w.low && got.high == w.high && got.sign_exponent == w.sign_exponent)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << hex(to_ld(got)) << ", the x87 gives " << hex(want);
}

::testing::AssertionResult same_double(double got, double want) {
    if (std::memcmp(&got, &want, sizeof got) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << " (" << std::hexfloat << got
                                         << "), expected " << want << " (" << want << ")";
}

// fistp with truncation, as the x87 converts to a 64-bit integer. Not inlined: the caller's
// arithmetic must not move in behind the change of rounding mode.
__attribute__((noinline)) int64_t x87_trunc(long double v) {
    uint16_t control, truncating;
    int64_t result;
    asm volatile("fnstcw %0" : "=m"(control));
    truncating = control | 0x0C00;  // rounding control: toward zero
    asm volatile("fldcw %0" : : "m"(truncating));
    asm volatile("fistpll %0" : "=m"(result) : "t"(v) : "st");
    asm volatile("fldcw %0" : : "m"(control));
    return result;
}

// Operands of the kinds the formulas make: 32-bit integers, doubles of every finite magnitude,
// extended values a few hundred binades either side of 1, values with few significant bits
// (exact halves and ties), and their negatives; now and then a zero.
class Operands {
 public:
    explicit Operands(uint64_t seed) : rng_(seed) {}
    long double next() {
        switch (rng_() % 7) {
            case 0:
                return (long double)(int32_t)rng_();
            case 1: {
                double d;
                uint64_t bits = rng_();
                std::memcpy(&d, &bits, sizeof d);
                return std::isfinite(d) ? d : 0.5;
            }
            case 2:
            case 3:
                return extended(16383 - 300 + rng_() % 600, rng_());
            case 4:  // few significant bits: sums and quotients land on ties and exact halves
                return extended(16383 - 40 + rng_() % 80,
                                rng_() & ~((uint64_t(1) << (rng_() % 64)) - 1));
            case 5:
                return (long double)(int32_t)(rng_() % 4001) - 2000;
            default:
                return rng_() % 8 == 0 ? (rng_() % 2 ? -0.0L : 0.0L) : (long double)(rng_() % 100);
        }
    }
    // A neighbour of v: a few units in its last place away, for cancellation.
    long double near(long double v) {
        ext80 x = to_ext(v);
        if (x.high == 0) return v;
        x.low ^= (uint32_t)(rng_() % 8);
        return to_ld(x);
    }

 private:
    long double extended(uint64_t exponent, uint64_t significand) {
        ext80 x;
        significand |= uint64_t(1) << 63;
        x.low = (uint32_t)significand;
        x.high = (uint32_t)(significand >> 32);
        x.sign_exponent = (uint16_t)(exponent | (rng_() % 2 ? 0x8000 : 0));
        return to_ld(x);
    }
    std::mt19937_64 rng_;
};

constexpr long kRandomOperations = 1000000;

TEST(Ext80, ArithmeticMatchesTheX87OnMillionsOfOperands) {
    Operands operands(12345);
    // Stops at the first operand pair that fails, with every operation it failed in.
    for (long i = 0; i < kRandomOperations && !HasFailure(); i++) {
        const long double a = operands.next();
        const long double b = i % 4 == 0 ? operands.near(a) : operands.next();
        const ext80 x = to_ext(a), y = to_ext(b);
        const std::string args = hex(a) + ", " + hex(b);
        EXPECT_TRUE(same_bits(ext_add(x, y), a + b)) << "add " << args;
        EXPECT_TRUE(same_bits(ext_sub(x, y), a - b)) << "sub " << args;
        EXPECT_TRUE(same_bits(ext_mul(x, y), a * b)) << "mul " << args;
        if (b != 0) {
            EXPECT_TRUE(same_bits(ext_div(x, y), a / b)) << "div " << args;
        }
        const int order = a < b ? -1 : a == b ? 0 : 1;
        EXPECT_EQ(ext_compare(x, y), order) << "compare " << args;
        EXPECT_TRUE(same_double(ext_to_double(x), (double)a)) << "narrow " << hex(a);
        EXPECT_EQ(ext_trunc_i64(x), x87_trunc(a)) << "truncate " << hex(a);
    }
}

TEST(Ext80, ConversionsInAreExact) {
    std::mt19937_64 rng(99);
    for (long i = 0; i < kRandomOperations; i++) {
        const int32_t n = (int32_t)rng();
        ASSERT_TRUE(same_bits(ext_from_i32(n), (long double)n)) << n;
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        ASSERT_TRUE(same_bits(ext_from_double(d), (long double)d)) << std::hexfloat << d;
    }
    for (int32_t n : {0, 1, -1, INT32_MAX, INT32_MIN}) {
        EXPECT_TRUE(same_bits(ext_from_i32(n), (long double)n)) << n;
    }
    for (double d : {0.0, -0.0, 4.9e-324, -2.2250738585072009e-308, 1.7976931348623157e308}) {
        EXPECT_TRUE(same_bits(ext_from_double(d), (long double)d)) << d;
    }
}

TEST(Ext80, EdgesOfRoundingAndRange) {
    const long double one_ulp = std::ldexp(1.0L, -63);  // of 1.0
    struct Case {
        long double a, b;
    } cases[] = {
        {1.0L, one_ulp / 2},                   // a tie, to even: stays 1
        {1.0L + one_ulp, one_ulp / 2},         // a tie, to even: up
        {1.0L, one_ulp / 2 + one_ulp / 4096},  // just above the tie
        {1.0L, -one_ulp / 4},                  // below 1: one binade down
        {std::ldexp(1.0L, 64), -1.0L},         // cancellation to 2^64 - 1
        {1.0L, -1.0L},                         // exact zero: +0
        {-0.0L, -0.0L},                        // -0 only from -0 + -0
        {-0.0L, 0.0L},
        {0.5L, 0.5L},
        {3.0L, 7.0L},
        {std::ldexp(1.0L, 16000), std::ldexp(1.0L, 300)},    // past the top: infinity
        {std::ldexp(1.0L, -16000), std::ldexp(1.0L, -300)},  // below the bottom
        {2147483647.0L, 1193180.0L},
        {-2147483648.0L, 596590.0L},
    };
    for (const Case& c : cases) {
        const std::string args = hex(c.a) + ", " + hex(c.b);
        const ext80 x = to_ext(c.a), y = to_ext(c.b);
        EXPECT_TRUE(same_bits(ext_add(x, y), c.a + c.b)) << "add " << args;
        EXPECT_TRUE(same_bits(ext_sub(x, y), c.a - c.b)) << "sub " << args;
        const long double product = c.a * c.b;
        // Below the normal range the x87 keeps a denormal; this type, whose formulas never get
        // there, gives zero.
        if (std::fabs(product) >= LDBL_MIN || product == 0) {
            EXPECT_TRUE(same_bits(ext_mul(x, y), product)) << "mul " << args;
        } else {
            EXPECT_EQ(ext_mul(x, y).high, 0u) << "mul " << args;
        }
        if (c.b != 0) {
            EXPECT_TRUE(same_bits(ext_div(x, y), c.a / c.b)) << "div " << args;
        }
    }
    // Narrowing: ties to even at the 53rd bit, a carry into the exponent, overflow, subnormals.
    const long double narrowing[] = {
        1.0L + std::ldexp(1.0L, -53),                          // tie: down to 1
        1.0L + 3 * std::ldexp(1.0L, -53),                      // tie: up
        1.0L + std::ldexp(1.0L, -53) + std::ldexp(1.0L, -63),  // above the tie
        2.0L - std::ldexp(1.0L, -64),                          // carries into the exponent: 2
        std::ldexp(1.0L, 1024),                                // beyond double: infinity
        std::ldexp(1.0L, 1024) - std::ldexp(1.0L, 970),        // rounds up to infinity
        std::ldexp(1.0L, -1074),                               // the smallest subnormal
        std::ldexp(1.0L, -1075),                               // a tie to 0
        std::ldexp(3.0L, -1076),                               // a tie up to the smallest
        std::ldexp(1.0L, -1022) - std::ldexp(1.0L, -1080),     // rounds up to the smallest normal
        -123456.789L,
    };
    for (long double v : narrowing) {
        EXPECT_TRUE(same_double(ext_to_double(to_ext(v)), (double)v)) << hex(v);
    }
    // Truncation: toward zero through 64 bits, and beyond them the integer indefinite.
    for (long double v : {2.9L, -0.7L, -2.9L, 4294967298.5L, 9.2233720368547758e18L,
                          -9223372036854775808.0L, 1e30L, -1e30L}) {
        EXPECT_EQ(ext_trunc_i64(to_ext(v)), x87_trunc(v)) << hex(v);
    }
}

// Narrowed through memory: g++ compiles C++ with -fexcess-precision=fast, under which a double
// cast from an x87 value may go on as the unrounded register copy.
double stored(long double x) {
    volatile double d = (double)x;
    return d;
}

// The report's formulas as the 80-bit model writes them: every intermediate value in long double
// on the x87, narrowed to double exactly where a named variable stores it.
void model_figures(const bench_measure& m, const run_context& ctx, bench_figures* f) {
    typedef long double LD;
    const int32_t full = ctx.full_counts;
    const double tps = ctx.ticks_per_sec;
    f->conflict = (m.bench_counts > full || m.ohead_counts > full) ? TRUE : FALSE;
    f->bench_counts = wrap_sub(full, m.bench_counts);
    f->ohead_counts = wrap_sub(full, m.ohead_counts);
    f->bench_portion = full == 0 ? 0.0 : stored((LD)f->bench_counts / full);
    f->ohead_portion = full == 0 ? 0.0 : stored((LD)f->ohead_counts / full);
    f->time_total = stored(((LD)m.ticks_bench + f->bench_portion) / tps);
    f->time_ohead = stored(((LD)m.ticks_ohead + f->ohead_portion) / tps);
    f->time_ran = stored((LD)f->time_total - (LD)f->time_ohead);
    f->ticks_ran = (int32_t)(uint32_t)x87_trunc((LD)f->time_ran * tps);
    f->ran_counts = (int32_t)(uint32_t)x87_trunc(((LD)f->time_ran * tps - f->ticks_ran) * full);
    f->confidence = (int16_t)(f->ticks_ran > 100 ? 100 : f->ticks_ran < 0 ? 0 : f->ticks_ran);
    f->meaningless = f->confidence < 5 ? TRUE : FALSE;
    f->rate = f->microsecs = 0.0;
    if (!f->meaningless) {
        f->rate = stored((LD)m.iter_count * m.multiplier / f->time_ran);
        if (f->rate != 0.0) f->microsecs = stored(1000000.0L / f->rate);
    }
}

void expect_figures(const bench_measure& m, const run_context& ctx, const std::string& what) {
    bench_figures got, want;
    bench_compute(&m, &ctx, &got);
    model_figures(m, ctx, &want);
    EXPECT_EQ(got.conflict, want.conflict) << what;
    EXPECT_EQ(got.bench_counts, want.bench_counts) << what;
    EXPECT_EQ(got.ohead_counts, want.ohead_counts) << what;
    EXPECT_TRUE(same_double(got.bench_portion, want.bench_portion)) << what;
    EXPECT_TRUE(same_double(got.ohead_portion, want.ohead_portion)) << what;
    EXPECT_TRUE(same_double(got.time_total, want.time_total)) << what;
    EXPECT_TRUE(same_double(got.time_ohead, want.time_ohead)) << what;
    EXPECT_TRUE(same_double(got.time_ran, want.time_ran)) << what;
    EXPECT_EQ(got.ticks_ran, want.ticks_ran) << what;
    EXPECT_EQ(got.ran_counts, want.ran_counts) << what;
    EXPECT_EQ(got.confidence, want.confidence) << what;
    EXPECT_EQ(got.meaningless, want.meaningless) << what;
    EXPECT_TRUE(same_double(got.rate, want.rate)) << what;
    EXPECT_TRUE(same_double(got.microsecs, want.microsecs)) << what;
}

TEST(Ext80, ReportFiguresOfTheStoredCasesAreTheModels) {
    for (int i = 0; i < REPORT_CASES; i++) {
        report_case c;
        report_case_get(i, &c);
        bench_measure m;
        run_context ctx;
        report_case_inputs(&c, &m, &ctx);
        expect_figures(m, ctx, "case " + std::to_string(i));
    }
}

TEST(Ext80, ReportFiguresOfRandomMeasurementsAreTheModels) {
    std::mt19937_64 rng(2024);
    const uint16_t scales[] = {1, 2, 3, 20, 1000, 32768};
    for (int i = 0; i < 100000 && !HasFailure(); i++) {
        run_context ctx;
        ctx.ticks_per_sec = ticks_per_second(scales[rng() % 6]);
        ctx.ticks_to_run = seconds_to_ticks((int32_t)(1 + rng() % 60), ctx.ticks_per_sec);
        ctx.full_counts = (int32_t)(rng() % 3000000);
        bench_measure m{};
        m.iter_count = (int32_t)(rng() % 2147483648u);
        // Now and then a loop that ended early at its iteration limit.
        m.ticks_bench =
            rng() % 4 == 0 ? (int32_t)(rng() % ((uint64_t)ctx.ticks_to_run + 1)) : ctx.ticks_to_run;
        m.bench_counts = (int32_t)(rng() % ((uint64_t)ctx.full_counts + 2));
        m.ticks_ohead = (int32_t)(rng() % ((uint64_t)ctx.ticks_to_run + 2));
        m.ohead_counts =
            rng() % 3 == 0 ? m.bench_counts : (int32_t)(rng() % ((uint64_t)ctx.full_counts + 2));
        m.multiplier = (double)(rng() % 4194304);
        expect_figures(m, ctx, "measurement " + std::to_string(i));
    }
}

TEST(Ext80, TickRateAndTickCountsAreTheModels) {
    for (uint32_t scale = 1; scale <= 32768; scale++) {
        const double want = stored(1193180.0L / (65536.0L / scale));
        ASSERT_TRUE(same_double(ticks_per_second((uint16_t)scale), want)) << scale;
        for (int32_t seconds : {1, 3, 10, 3599, 3600, 32767}) {
            const long double product = (long double)seconds * want + 0.5L;
            const int32_t ticks =
                product >= 2147483647.0L ? 2147483647 : (int32_t)(uint32_t)x87_trunc(product);
            ASSERT_EQ(seconds_to_ticks(seconds, want), ticks) << scale << " " << seconds;
        }
    }
}

}  // namespace
