// What one core can do, measured without the performance counters (which a virtual machine
// often hides): its clock, from a chain of dependent adds (one cycle each), and how many
// independent loads or stores of each access width from the L1 cache it retires per cycle of
// that clock.
//
//   kestrel_physical clock|loads|stores|loadsN|storesN [repeats]
//
// loads and stores are 32 bits wide, loadsN and storesN N bits (64, 128, 256 or 512 on x86-64,
// 64 or 128 on AArch64; physical_*.S). Prints one line, e.g. "clock_ghz_median=3.201
// clock_ghz_max=3.203 repeats=25"; the kernels also measure the clock alongside and print
// per_cycle_median and per_cycle_max. A kernel whose instructions the processor lacks faults:
// the scripts ask kestrel first which widths the machine offers.
// Each kernel is unrolled far enough that its loop branch is lost among the instructions it
// times, and the clock is read only around whole runs of about 20 ms.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

namespace {

int64_t now_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

constexpr uint64_t kChain = 256;      // dependent adds per loop turn
constexpr uint64_t kAccesses = 512;   // independent accesses per loop turn
alignas(4096) uint32_t buffer[4096];  // 16 KB: well inside any L1 data cache; the 32-bit
                                      // kernels use its first 4 KB

// Runs turns of kChain dependent adds.
void add_chain(uint64_t turns) {
    uint64_t acc = 0;
#if defined(__x86_64__)
    asm volatile(
        "1:\n"
        ".rept 256\n"
        "addq $1, %0\n"
        ".endr\n"
        "decq %1\n"
        "jnz 1b\n"
        : "+r"(acc), "+r"(turns)
        :
        : "cc");
#elif defined(__aarch64__)
    asm volatile(
        "1:\n"
        ".rept 256\n"
        "add %0, %0, #1\n"
        ".endr\n"
        "subs %1, %1, #1\n"
        "b.ne 1b\n"
        : "+r"(acc), "+r"(turns)
        :
        : "cc");
#else
#error "no add chain for this processor"
#endif
}

// Runs turns of kAccesses independent 32-bit loads, spread over eight destination registers
// so that nothing but the load ports limits them.
void loads(uint64_t turns) {
    const uint32_t* base = buffer;
#if defined(__x86_64__)
    asm volatile(
        "1:\n"
        ".set off, 0\n"
        ".rept 64\n"
        "movl off(%1), %%eax\n movl off+4(%1), %%edx\n movl off+8(%1), %%esi\n"
        "movl off+12(%1), %%edi\n movl off+16(%1), %%r8d\n movl off+20(%1), %%r9d\n"
        "movl off+24(%1), %%r10d\n movl off+28(%1), %%r11d\n"
        ".set off, off + 32\n"
        ".endr\n"
        "decq %0\n"
        "jnz 1b\n"
        : "+r"(turns)
        : "r"(base)
        : "eax", "edx", "esi", "edi", "r8", "r9", "r10", "r11", "cc", "memory");
#elif defined(__aarch64__)
    asm volatile(
        "1:\n"
        ".set off, 0\n"
        ".rept 64\n"
        "ldr w2, [%1, #off]\n ldr w3, [%1, #off+4]\n ldr w4, [%1, #off+8]\n"
        "ldr w5, [%1, #off+12]\n ldr w6, [%1, #off+16]\n ldr w7, [%1, #off+20]\n"
        "ldr w8, [%1, #off+24]\n ldr w9, [%1, #off+28]\n"
        ".set off, off + 32\n"
        ".endr\n"
        "subs %0, %0, #1\n"
        "b.ne 1b\n"
        : "+r"(turns)
        : "r"(base)
        : "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "cc", "memory");
#endif
}

// Runs turns of kAccesses 32-bit stores of one register to distinct words.
void stores(uint64_t turns) {
    uint32_t* base = buffer;
#if defined(__x86_64__)
    asm volatile(
        "1:\n"
        ".set off, 0\n"
        ".rept 512\n"
        "movl %%eax, off(%1)\n"
        ".set off, off + 4\n"
        ".endr\n"
        "decq %0\n"
        "jnz 1b\n"
        : "+r"(turns)
        : "r"(base)
        : "eax", "cc", "memory");
#elif defined(__aarch64__)
    asm volatile(
        "1:\n"
        ".set off, 0\n"
        ".rept 512\n"
        "str wzr, [%1, #off]\n"
        ".set off, off + 4\n"
        ".endr\n"
        "subs %0, %0, #1\n"
        "b.ne 1b\n"
        : "+r"(turns)
        : "r"(base)
        : "cc", "memory");
#endif
}

// The wider kernels, in physical_*.S: turns of kAccesses accesses over the 16 KB buffer.
extern "C" {
void loads64(uint64_t turns, uint32_t* buffer);
void stores64(uint64_t turns, uint32_t* buffer);
void loads128(uint64_t turns, uint32_t* buffer);
void stores128(uint64_t turns, uint32_t* buffer);
#if defined(__x86_64__)
void loads256(uint64_t turns, uint32_t* buffer);
void stores256(uint64_t turns, uint32_t* buffer);
void loads512(uint64_t turns, uint32_t* buffer);
void stores512(uint64_t turns, uint32_t* buffer);
#endif
}

struct Kernel {
    const char* name;
    void (*run)(uint64_t turns);
};
#define WIDE(name)                                         \
    {                                                      \
#name, [](uint64_t turns) { name(turns, buffer); } \
    }
const Kernel kKernels[] = {
    {"loads", loads}, {"stores", stores}, WIDE(loads64),  WIDE(stores64),
    WIDE(loads128),   WIDE(stores128),
#if defined(__x86_64__)
    WIDE(loads256),   WIDE(stores256),    WIDE(loads512), WIDE(stores512),
#endif
};

double seconds_of(void (*kernel)(uint64_t), uint64_t turns) {
    const int64_t start = now_ns();
    kernel(turns);
    return (double)(now_ns() - start) / 1e9;
}

// Turns of a kernel that take about 20 ms.
uint64_t turns_for_20ms(void (*kernel)(uint64_t)) {
    uint64_t turns = 1000;
    for (;;) {
        const double s = seconds_of(kernel, turns);
        if (s >= 0.005) return (uint64_t)((double)turns * 0.02 / s) + 1;
        turns *= 4;
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double clock_ghz(uint64_t chain_turns) {
    return (double)(chain_turns * kChain) / seconds_of(add_chain, chain_turns) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: kestrel_physical clock|loads|stores|loadsN|storesN [repeats]\n");
        return 2;
    }
    const char* what = argv[1];
    const int repeats = argc > 2 ? atoi(argv[2]) : 25;
    memset(buffer, 0, sizeof buffer);

    const uint64_t chain_turns = turns_for_20ms(add_chain);
    if (strcmp(what, "clock") == 0) {
        std::vector<double> ghz;
        for (int i = 0; i < repeats; i++) ghz.push_back(clock_ghz(chain_turns));
        printf("clock_ghz_median=%.4f clock_ghz_max=%.4f repeats=%d\n", median(ghz),
               *std::max_element(ghz.begin(), ghz.end()), repeats);
        return 0;
    }
    void (*kernel)(uint64_t) = nullptr;
    for (const Kernel& k : kKernels) {
        if (strcmp(what, k.name) == 0) kernel = k.run;
    }
    if (kernel == nullptr) {
        fprintf(stderr, "kestrel_physical: unknown kernel %s\n", what);
        return 2;
    }
    // Each timing of the kernel sits between two of the clock, so a change of clock speed
    // between repeats does not pass for a change of accesses per cycle.
    const uint64_t turns = turns_for_20ms(kernel);
    std::vector<double> per_cycle, ghz_seen;
    for (int i = 0; i < repeats; i++) {
        const double before = clock_ghz(chain_turns);
        const double s = seconds_of(kernel, turns);
        const double after = clock_ghz(chain_turns);
        const double ghz = (before + after) / 2;
        ghz_seen.push_back(ghz);
        per_cycle.push_back((double)(turns * kAccesses) / (s * ghz * 1e9));
    }
    printf("%s_per_cycle_median=%.4f %s_per_cycle_max=%.4f clock_ghz_median=%.4f repeats=%d\n",
           what, median(per_cycle), what, *std::max_element(per_cycle.begin(), per_cycle.end()),
           median(ghz_seen), repeats);
    return 0;
}
