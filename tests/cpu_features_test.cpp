// The x86-64 feature checks on what CPUID and XGETBV might say: a vector width needs the
// processor's bit, XSAVE enabled by the kernel and its registers' state in XCR0, and the answer
// names the first of those missing.
#include <gtest/gtest.h>

#include <string>

#include "cpu_features_x86_64.h"

namespace {

constexpr uint32_t kOsxsave = 1u << 27, kSse2 = 1u << 26, kAvx2 = 1u << 5, kAvx512f = 1u << 16;
constexpr uint64_t kAvxState = 0x7, kAvx512State = 0xE7;  // x87, SSE, AVX (and opmask, ZMM)

TEST(X86Features, EachNeedsItsBitXsaveAndItsRegisterState) {
    struct Case {
        pf_feature feature;
        x86_cpu cpu;
        const char* missing;  // null: offered
    } cases[] = {
        {PF_FEATURE_NONE, {0, 0, 0, 0}, nullptr},
        {PF_FEATURE_SSE2, {0, kSse2, 0, 0}, nullptr},  // no XSAVE state asked for
        {PF_FEATURE_SSE2,
         {kOsxsave, 0, kAvx2, kAvxState},
         "SSE2, which this processor does not have"},
        {PF_FEATURE_AVX2, {kOsxsave, kSse2, kAvx2, kAvxState}, nullptr},
        {PF_FEATURE_AVX2,
         {kOsxsave, kSse2, kAvx512f, kAvx512State},
         "AVX2, which this processor does not have"},
        {PF_FEATURE_AVX2,
         {0, kSse2, kAvx2, 0},
         "AVX2, and the kernel has not enabled XSAVE (no OSXSAVE)"},
        {PF_FEATURE_AVX2,
         {kOsxsave, kSse2, kAvx2, 0x3},
         "AVX2, whose registers the kernel does not save (XCR0 is 0x3)"},
        {PF_FEATURE_AVX512F, {kOsxsave, kSse2, kAvx2 | kAvx512f, kAvx512State}, nullptr},
        // A processor without the feature says so, though its kernel saves no such registers.
        {PF_FEATURE_AVX512F,
         {kOsxsave, kSse2, kAvx2, kAvxState},
         "AVX-512F, which this processor does not have"},
        {PF_FEATURE_AVX512F,
         {kOsxsave, kSse2, kAvx512f, kAvxState},
         "AVX-512F, whose registers the kernel does not save (XCR0 is 0x7)"},
        {PF_FEATURE_AVX512F,
         {kOsxsave, kSse2, kAvx512f, 0xA7},
         "AVX-512F, whose registers the kernel does not save (XCR0 is 0xa7)"},
        {PF_FEATURE_AVX512F,
         {0, kSse2, kAvx512f, 0},
         "AVX-512F, and the kernel has not enabled XSAVE (no OSXSAVE)"},
    };
    for (const Case& c : cases) {
        const char* missing = x86_feature_missing(c.feature, c.cpu);
        SCOPED_TRACE(std::to_string(c.feature) + " with XCR0 " + std::to_string(c.cpu.xcr0));
        if (c.missing == nullptr) {
            EXPECT_EQ(missing, nullptr) << missing;
        } else {
            ASSERT_NE(missing, nullptr);
            EXPECT_STREQ(missing, c.missing);
        }
    }
}

}  // namespace
