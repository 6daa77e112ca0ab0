// What the core needs to know of the Linux layer's types.
#pragma once

#include <stdint.h>

typedef unsigned char* far_ptr;  // a plain pointer: the address space is flat
typedef void (*isr_addr)(void);  // vector 8 holds a function that the layer calls

// Areas of 32 MB and more are served here, so a block count needs 32 bits.
typedef int32_t block_count;

// A rate in whole units a second, as the sweep's summary sums and compares them: many cores'
// wide loads pass 2^32 kilobytes a second.
typedef int64_t integer_rate;

// A block routine walks the whole area, passes times over, in one call: the advance, the count
// and the branch per line of blocks are its own, in assembly or in code written at run time, with
// nothing called or saved per block.
typedef void block_routine(far_ptr area, block_count blocks, int32_t passes);

// One call of a walk may make several passes over a small area, each counted as an iteration
// (memtests/walk_plan.h): the measuring loop reads the tick count before every call.
#define PF_PASSES_PER_CALL 1
// The program writes code at run time into memory that the system gives it for that (pf_code_*).
#define PF_WRITES_CODE 1

// What an access width needs beyond the processor's base instruction set: a feature of the
// processor that the kernel must also have enabled (pf_feature_missing tells).
enum pf_feature : uint16_t {
    PF_FEATURE_NONE,     // the base set
    PF_FEATURE_SSE2,     // x86-64
    PF_FEATURE_AVX2,     // x86-64, with the AVX register state enabled (XCR0)
    PF_FEATURE_AVX512F,  // x86-64, with the AVX-512 register state enabled (XCR0)
    PF_FEATURE_ASIMD,    // AArch64: NEON
};

// Settings beyond the classic test, for what the machine can do: the access width
// (BMK_ACCESS_BITS) and several cores at once (BMK_THREADS). They are read and may refuse the run
// before the banner, and a memory test that departs from the classic one says so in its title.
#define PF_MACHINE_SETTINGS 1
// What the help says it measures; the access widths' list comes from memtests/widths.h.
#if defined(__aarch64__)
#define PF_HELP_WHAT "RAM read and write speed, 32 to 128 bits at a time."
#else
#define PF_HELP_WHAT "RAM read and write speed, 32 to 512 bits at a time."
#endif
// Their entries in the table of settings (setting_table.h), after those of both targets.
// clang-format off
#define PF_SETTINGS                                                                       \
    {"BMK_ACCESS_BITS", 32, 0, 0, MEANS_BITS, "bits per access: " ACCESS_WIDTHS_TEXT},      \
    {"BMK_THREADS", 1, 0, SETTING_AT_LEAST_1, MEANS_COUNT, "N: N threads, each on a CPU of its own"}
// clang-format on
// A memory test's title: the classic one and the settings' part, ", 512-bit accesses, 4 threads".
#define PF_TEST_TITLE_SIZE 128

// The report's one character outside ASCII, as a Linux terminal expects it.
#define PF_MICRO_SIGN "\xC2\xB5"
// The summary's bar, in plain ASCII.
#define PF_BAR_CHAR "#"

// The default overhead loop: throughput. On an out-of-order core the lea twins of the
// bandwidth loop run alongside the loads instead of adding to their cost.
#define PF_MEM_BANDWIDTH_DEFAULT 0

// The processors here run out of order: the bandwidth loop's lea twins may run beside the loads
// instead of adding to them, and a test whose overhead loop takes much of its time says so.
#define PF_NOTES_OVERLAPPED_TWINS 1

// The simulated PC sees the machine taken from the program: ticks lost, processor time missing.
#define PF_SEES_MACHINE_TAKEN 1

// The core's own functions take their arguments as the ABI has them here.
#define PF_REGPARM

// No instruction count to keep here: the compiler places v as it likes (see the DOS layer's).
#define PF_HOLD_IN_REGISTER(v) ((void)(v))

// The measuring loop's iteration limit comes from the environment, where a test can lower it.
#define PF_ITER_LIMIT_FIXED 0
// A sweep's sizes at most: 1, 21 doublings and the 21 points between, to 4 GB.
#define PF_SWEEP_SIZES 43

// The arguments are UTF-8: a title cut at its limit must not split a character.
#define PF_TITLE_UTF8 1

// The system describes the processor's caches (sysfs): a single run can say that its area fits.
#define PF_KNOWS_CACHES 1

// Transparent huge pages, where the kernel offers them through madvise: the latency test's area
// asks for them, and the detailed report names the pages it got.
#define PF_HAS_HUGE_PAGES 1

// Several processors at once: workers pinned one to a CPU (BMK_THREADS). What a memory test
// keeps of its own area is each worker's own.
#define PF_HAS_WORKERS 1
#define PF_WORKER_LOCAL thread_local

// How the program names itself, and how a setting is given, in its help and its notes.
// Notes on misread settings in full: what was read and what it means, what was probably meant,
// the nearest real name to one that is none, and the tick scale's error.
#define PF_FULL_NOTES 1
#define PF_SAY_PREFIX "kestrel: "
#define PF_EOL "\n"  // ends a line on standard error
#define PF_USAGE "kestrel [title words] | -h | --help | --version"
#define PF_SETTING_FORM "Settings, NAME=number in the environment"
#define PF_SET ""  // what goes before NAME=value on a command line
#define PF_MANUAL "man kestrel"
// --version in the GNU form: the program, its package and version, the copyright and the
// licence.
#define PF_GNU_VERSION 1
#define PF_VERSION_TEXT(version)                                           \
    "kestrel (Kestrel) " version                                           \
    "\n"                                                                   \
    "Copyright 2026 The Kestrel authors.\n"                                \
    "License MIT: <https://opensource.org/license/mit>.\n"                 \
    "This is free software: you are free to change and redistribute it.\n" \
    "There is NO WARRANTY, to the extent permitted by law.\n"
// The arguments that, alone, ask for the help or the version instead of a run.
#define PF_OPTIONS \
    {"-h", OPTION_HELP}, {"--help", OPTION_HELP}, { "--version", OPTION_VERSION }

static inline far_ptr far_align16(far_ptr p) { return p - ((uintptr_t)p & 15u); }
static inline far_ptr far_add(far_ptr p, uint32_t bytes) { return p + bytes; }
