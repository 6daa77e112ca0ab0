// What the core needs to know of the MS-DOS layer's types: real-mode far pointers and vectors.
#pragma once

#include <stdint.h>

// A far pointer as one doubleword: segment in the high word, offset in the low. Stored in memory
// it is offset then segment, the operand `lds` takes. Always normalised: offset 0..15.
typedef uint32_t far_ptr;
// An interrupt routine as a vector holds it: offset low word, segment high (`lcall` takes it so).
typedef uint32_t isr_addr;

static_assert(sizeof(far_ptr) == 4, "the block bodies load a far pointer with lds");
static_assert(sizeof(isr_addr) == 4, "the clock handler calls old_handler with lcallw");

// One block per kilobyte of a 16-bit count: more than any area that real-mode memory holds.
typedef int16_t block_count;

// A rate in whole units a second, as the sweep's summary sums and compares them: one core's
// 32-bit accesses in real mode stay far below 2^31 kilobytes a second.
typedef int32_t integer_rate;

// A block routine is the body of one block, entered and left with the block's base in DS:BX.
// The walk over the blocks is the C loop of the memory tests, which steps the segment.
typedef void block_routine(far_ptr block);

// Every iteration is one call per block, the tick count read before each iteration; the bodies
// are written once, into the program's own memory (blocks_prepare).
#define PF_PASSES_PER_CALL 0
#define PF_WRITES_CODE 0

// The 386's 32-bit accesses need nothing beyond the 386.
enum pf_feature : uint16_t { PF_FEATURE_NONE };

// No settings beyond the classic test: the program reads only the classic ones, and the titles
// keep their classic form and buffer.
#define PF_MACHINE_SETTINGS 0
// No entries of its own in the table of settings.
#define PF_SETTINGS
#define PF_HELP_WHAT "RAM read and write speed, 32 bits at a time."
#define PF_TEST_TITLE_SIZE 80

// The report's one character outside ASCII, in code page 437.
#define PF_MICRO_SIGN "\xE6"
// The summary's bar: the full block of code page 437.
#define PF_BAR_CHAR "\xDB"

// The default overhead loop: bandwidth. A 386 runs instructions one after another, so the lea
// twins cost what the loads cost apart from memory, and subtracting them leaves the memory time.
#define PF_MEM_BANDWIDTH_DEFAULT 1

// A 386 or 486 runs its instructions one after another: the lea twins add their own cycles.
#define PF_NOTES_OVERLAPPED_TWINS 0

// Nothing can see the machine taken from the program: the counts of TIME_CLOCK are the only
// witness.
#define PF_SEES_MACHINE_TAKEN 0

// Arguments in eax, edx and ecx, for the core's own functions that nothing in assembly calls but
// what is written for it: fewer bytes at every call and in every body.
#define PF_REGPARM __attribute__((regparm(3)))

// Makes the compiler take v as computed at this point, held in a register from here on. Left
// alone, it fetches a pointer argument afresh where it is used, and in the measuring loop that
// is right after the starting edge: an instruction there shifts every figure DOSBox reports.
#define PF_HOLD_IN_REGISTER(v) asm("" : "+r"(v))

// The measuring loop's iteration limit is the full signed 32-bit range, fixed at build time; a
// test build of the program passes a lower one.
#ifndef KESTREL_ITER_LIMIT
#define KESTREL_ITER_LIMIT 2147483647
#endif
#define PF_ITER_LIMIT_FIXED KESTREL_ITER_LIMIT

// A sweep's sizes at most: DOS gives no area past 640 KB, and 21 sizes reach 1536 KB, so the
// sweep always stops at the largest it can allocate, and its rows take no more of the program's
// memory than that needs. A test build of the step finder passes the whole series.
#ifndef KESTREL_SWEEP_SIZES
#define KESTREL_SWEEP_SIZES 21
#endif
#define PF_SWEEP_SIZES KESTREL_SWEEP_SIZES

// The command line is in the code page of the console, one byte a character; its tail holds at
// most 127 of them, so a title is never cut anyway.
#define PF_TITLE_UTF8 0

// Nothing describes the processor's caches.
#define PF_KNOWS_CACHES 0

// Real mode has no pages.
#define PF_HAS_HUGE_PAGES 0

// One processor: the program runs no workers.
#define PF_HAS_WORKERS 0
#define PF_WORKER_LOCAL

// How the program names itself, and how a setting is given, in its help and its notes.
// Notes on misread settings in their short form: a value's note says what was read, with no
// reading of what was meant; no note on names that are no setting, nor on the tick scale. The
// long forms would not fit the program.
#define PF_FULL_NOTES 0
#define PF_SAY_PREFIX "Kestrel: "
#define PF_EOL "\r\n"  // ends a line on standard error
#define PF_USAGE "KESTREL [title words] | /?"
#define PF_SETTING_FORM "SET NAME=number"
#define PF_SET "SET "  // what goes before NAME=value on a command line
#define PF_MANUAL "KESTREL.TXT"
// No --version: /? alone is the program's option.
#define PF_GNU_VERSION 0
#define PF_VERSION_TEXT(version) ""
// The argument that, alone, asks for the help instead of a run.
#define PF_OPTIONS \
    { "/?", OPTION_HELP }

constexpr far_ptr far_make(uint16_t segment, uint16_t offset) {
    return (far_ptr)segment << 16 | offset;
}
static_assert(far_make(0x1234, 0x0005) == 0x12340005u, "offset in the low word, as lds reads it");
static inline uint16_t far_segment(far_ptr p) { return (uint16_t)(p >> 16); }
static inline uint16_t far_offset(far_ptr p) { return (uint16_t)p; }

// The linear address cut down to a multiple of 16: that paragraph's segment, offset 0.
static inline far_ptr far_align16(far_ptr p) {
    return far_make((uint16_t)(far_segment(p) + (far_offset(p) >> 4)), 0);
}

// p + bytes, normalised. The timed loops step by whole blocks, a multiple of 16 known at
// compile time: then it is one addition to the segment word. Past 1 MB the segment wraps.
static inline far_ptr far_add(far_ptr p, uint32_t bytes) {
    if ((bytes & 15u) == 0) return p + (bytes << 12);
    const uint32_t offset = (uint32_t)far_offset(p) + (bytes & 15u);
    const uint32_t segment = far_segment(p) + (bytes >> 4) + (offset >> 4);
    return far_make((uint16_t)segment, (uint16_t)(offset & 15u));
}
