// Whether the machine was taken from the program over a span: the timer's edges that came late,
// and the processor time the thread had against the time that passed. Each thread that asks has
// spans of its own.
#pragma once

#include <stdint.h>

struct watch_reading {
    int64_t wall_ns;       // monotonic time
    int64_t cpu_ns;        // the calling thread's processor time
    uint32_t irq0_raised;  // edges that reached the interrupt controller
    uint32_t irq0_late;    // of those, edges late or merged into a request already held
};

// Above this share of the span, in per cent, of late edges or of processor time missing, the
// machine counts as taken away.
#define WATCH_TAKEN_PERCENT 1

// The rule, on two readings: more than WATCH_TAKEN_PERCENT of the timer's edges late, or the
// thread short of processor time by more than WATCH_TAKEN_PERCENT of the time that passed.
bool watch_taken(const watch_reading* from, const watch_reading* to);

// Where the readings' times come from: the host's clocks (the calling thread's processor time),
// or a test's own.
extern void (*watch_read_times)(int64_t* wall_ns, int64_t* cpu_ns);

// Writes to standard error, for each span watched, what the rule saw: a diagnostic.
void watch_report(void);
