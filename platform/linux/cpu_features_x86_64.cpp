// pf_feature_missing on x86-64: CPUID's feature bits and, for the AVX widths, XGETBV's register
// state, read only after CPUID's OSXSAVE says that XGETBV may run.
#include "cpu_features_x86_64.h"

#include <stdio.h>

#include "cpu_features.h"
#include "x86_64.h"

#define CPUID_LEAF_FEATURES 1
#define CPUID_LEAF_EXTENDED 7
#define CPUID1_ECX_OSXSAVE (1u << 27)
#define CPUID1_EDX_SSE2 (1u << 26)
#define CPUID7_EBX_AVX2 (1u << 5)
#define CPUID7_EBX_AVX512F (1u << 16)

#define XCR0_INDEX 0
#define XCR0_SSE (1u << 1)        // XMM registers
#define XCR0_AVX (1u << 2)        // upper halves of the YMM registers
#define XCR0_OPMASK (1u << 5)     // k0-k7
#define XCR0_ZMM_HI256 (1u << 6)  // upper halves of ZMM0-15
#define XCR0_HI16_ZMM (1u << 7)   // ZMM16-31

struct x86_need {
    pf_feature feature;
    const char* name;       // as the processor manuals name it
    const char* hide_name;  // as the test's knob names it
    uint32_t x86_cpu::*reg;
    uint32_t bit;
    uint64_t state;  // XCR0 bits the kernel must have set; 0: no XSAVE state asked for
};

// SSE2 asks for no XSAVE state: the x86-64 ABI has every kernel save the XMM registers.
static const x86_need x86_needs[] = {
    {PF_FEATURE_SSE2, "SSE2", "sse2", &x86_cpu::leaf1_edx, CPUID1_EDX_SSE2, 0},
    {PF_FEATURE_AVX2, "AVX2", "avx2", &x86_cpu::leaf7_ebx, CPUID7_EBX_AVX2, XCR0_SSE | XCR0_AVX},
    {PF_FEATURE_AVX512F, "AVX-512F", "avx512f", &x86_cpu::leaf7_ebx, CPUID7_EBX_AVX512F,
     XCR0_SSE | XCR0_AVX | XCR0_OPMASK | XCR0_ZMM_HI256 | XCR0_HI16_ZMM},
};

const char* x86_feature_missing(pf_feature feature, const x86_cpu& cpu) {
    static char text[112];
    if (feature == PF_FEATURE_NONE) return nullptr;
    for (const x86_need& need : x86_needs) {
        if (need.feature != feature) continue;
        if ((cpu.*need.reg & need.bit) == 0) {
            snprintf(text, sizeof text, "%s, which this processor does not have", need.name);
        } else if (need.state != 0 && (cpu.leaf1_ecx & CPUID1_ECX_OSXSAVE) == 0) {
            snprintf(text, sizeof text, "%s, and the kernel has not enabled XSAVE (no OSXSAVE)",
                     need.name);
        } else if ((cpu.xcr0 & need.state) != need.state) {
            snprintf(text, sizeof text,
                     "%s, whose registers the kernel does not save (XCR0 is %#llx)", need.name,
                     (unsigned long long)cpu.xcr0);
        } else {
            return nullptr;
        }
        return text;
    }
    return "a feature that x86-64 does not have";
}

static x86_cpu read_x86_cpu(void) {
    x86_cpu cpu = {};
    uint32_t regs[4];
    x86_cpuid(0, 0, regs);
    const uint32_t max_leaf = regs[0];
    x86_cpuid(CPUID_LEAF_FEATURES, 0, regs);
    cpu.leaf1_ecx = regs[2];
    cpu.leaf1_edx = regs[3];
    if (max_leaf >= CPUID_LEAF_EXTENDED) {
        x86_cpuid(CPUID_LEAF_EXTENDED, 0, regs);
        cpu.leaf7_ebx = regs[1];
    }
    for (const x86_need& need : x86_needs) {
        if (feature_hidden(need.hide_name)) cpu.*need.reg &= ~need.bit;
    }
    if (feature_hidden("osxsave")) cpu.leaf1_ecx &= ~CPUID1_ECX_OSXSAVE;
    if (cpu.leaf1_ecx & CPUID1_ECX_OSXSAVE) cpu.xcr0 = x86_xgetbv(XCR0_INDEX);
    return cpu;
}

const char* pf_feature_missing(pf_feature feature) {
    return x86_feature_missing(feature, read_x86_cpu());
}
