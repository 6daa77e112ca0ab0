// The features of x86-64 that the wider access widths need, as CPUID and XGETBV tell them.
#pragma once

#include <stdint.h>

#include "platform.h"

// What CPUID and XGETBV say, as far as the widths ask.
struct x86_cpu {
    uint32_t leaf1_ecx;  // CPUID 1
    uint32_t leaf1_edx;
    uint32_t leaf7_ebx;  // CPUID 7, subleaf 0; 0 where the processor has no leaf 7
    uint64_t xcr0;       // XGETBV 0, the register state the kernel saves; 0 without OSXSAVE
};

// pf_feature_missing's answer for what cpu says. A vector feature is there only when the
// processor has its bit, the kernel has enabled XSAVE (OSXSAVE) and XCR0 holds the state of its
// registers; the answer names the first of those that fails.
const char* x86_feature_missing(pf_feature feature, const x86_cpu& cpu);
