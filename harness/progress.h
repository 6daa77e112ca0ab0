// Where a run is and about how long is left: one line on the screen, rewritten before each test
// and wiped before the report goes on, so that the screen reads as the report alone.
#pragma once

#include "bench_defs.h"

// The ticks a test takes beyond its measuring loop, before any test has been timed: the waits
// for a tick's edge around both loops and the overhead loop itself, about three ticks.
#define PROGRESS_EXTRA_TICKS 3

// Seconds left, rounded up, for the tests from `done` to `total`: each at the mean time of the
// `done` tests so far (elapsed ticks between them), or before any is done at test_ticks +
// PROGRESS_EXTRA_TICKS. ticks_per_sec is whole ticks a second, at least 1. 32-bit integer code,
// held at 2^31 - 1 seconds.
int32_t progress_seconds_left(int32_t elapsed, int16_t done, int16_t total, int32_t test_ticks,
                              uint32_t ticks_per_sec);

// The tick rate of a tick scale in whole ticks a second, rounded: 18 at scale 1.
uint32_t progress_tick_rate(uint16_t scale);

// The line: "size 12 of 36, 4096 KB; about 1 min 20 s left" in a sweep (sizes above 0), "test 1
// of 2; about 20 s left" in a single run, after the platform's prefix; a minute and more in
// whole minutes and tens of seconds. Returns what pf_snprintf does.
int progress_text(char* text, int size, int16_t test, int16_t tests, int16_t size_index,
                  int16_t sizes, uint32_t kilobytes, int32_t seconds_left);

// The run's progress as the walk keeps it.
struct progress_state {
    int16_t done, total;        // tests finished, tests planned (retries added as they come)
    int16_t size_index, sizes;  // the sweep's size in progress, from 1, and its sizes; 0: no sweep
    uint32_t kilobytes;         // that size
    int32_t first_tick;         // read_ticks() when the first test began; -1 before
    int32_t test_ticks;         // each measuring loop's ticks, as set
    uint32_t ticks_per_sec;
};
extern progress_state progress;

// Sets a run of total tests of test_ticks each, with no sweep and nothing done.
void progress_start(int16_t total, int32_t test_ticks, uint16_t scale);
// After a test's title: puts the line on the screen (the platform's pf_progress decides where).
void progress_show(void);
// Before the report's next line: wipes the line if it is on the screen.
void progress_wipe(void);
