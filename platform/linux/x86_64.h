// The instructions that the Linux layer uses directly on x86-64, one wrapper each.
#pragma once

#include <stdint.h>

// CPUID of a leaf and subleaf: eax, ebx, ecx, edx in regs[0..3].
static inline void x86_cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
    asm volatile("cpuid"
                 : "=a"(regs[0]), "=b"(regs[1]), "=c"(regs[2]), "=d"(regs[3])
                 : "a"(leaf), "c"(subleaf));
}

// XGETBV of an extended control register. Faults unless the kernel has enabled XSAVE, as
// CPUID 1's OSXSAVE bit says.
static inline uint64_t x86_xgetbv(uint32_t index) {
    uint32_t low, high;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(index));
    return (uint64_t)high << 32 | low;
}
