// Notes for the person at the machine: one line each on standard error, apart from the report,
// each at most once per run.
#pragma once

#include "platform.h"
#include "report.h"

// Whether a test's figures call for the note on loads: its overhead loop took nearly all the
// measuring loop's time (the net time in whole ticks at most a hundredth of ticks_to_run, so
// under one tick in a short test), over an area of at least one kilobyte (an area with no block
// has no load to compare, and its two loops are alike on any machine). Inline: a few bytes in
// the one place that asks.
static inline Boolean loads_note_due(const bench_measure* m, const bench_figures* f,
                                     int32_t ticks_to_run) {
    // The work per iteration is a whole number of kilobytes: 0 when the high half of its bits
    // (sign, exponent and the fraction's top) is, as no 1 or more has it so. No x87 code needed.
    union {
        double value;
        uint32_t half[2];  // little-endian: the low half first
    } work;
    work.value = m->multiplier;
    if (work.half[1] == 0) return FALSE;
    return f->ticks_ran <= ticks_to_run / 100 ? TRUE : FALSE;
}

// After a test's report for which loads_note_due: in bandwidth mode, says once in the run that
// loads cost no more than address computations here, as in an emulator that counts
// instructions, and how to measure throughput instead.
void note_loads_as_cheap(void);

// Whether a test's figures call for the note on the bandwidth loop's twins: its overhead loop
// took more than a tenth of the measuring loop's time. On an out-of-order core the twins run
// beside the loads (at 16 KB the net figure came out at three times the core's limit here).
static inline Boolean twins_note_due(const bench_figures* f) {
    return f->time_ohead > f->time_total / 10 ? TRUE : FALSE;
}

// After a test's report for which twins_note_due, and not loads_note_due, on a platform that
// gives this note (PF_NOTES_OVERLAPPED_TWINS, twins_note.cpp): in bandwidth mode,
// says once in the run that the net figure is uncertain on this processor, and how to measure
// throughput instead.
void note_twins_overlapped(void);

// The note on a cache that holds the area of area_kilobytes and its slack, from the levels that
// the platform described: the smallest data or unified level that holds it, and settings that
// measure RAM. Written into out (always NUL-terminated); its length, 0 when no note is due.
size_t cache_note_text(char* out, size_t size, const pf_cache* levels, int count,
                       uint32_t area_kilobytes);

// Before a single run: the note on a cache that holds its test area, if the platform knows one.
void note_cache_fit(void);
