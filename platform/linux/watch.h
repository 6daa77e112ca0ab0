// Whether the machine was taken from the program over a span: the timer's edges that came late,
// the processor time the thread had against the time that passed, and what the timer's wake-ups
// took from it. Each thread that asks has spans of its own.
#pragma once

#include <stdint.h>

struct watch_reading {
    int64_t wall_ns;       // monotonic time
    int64_t cpu_ns;        // the calling thread's processor time
    uint32_t irq0_raised;  // edges that reached the interrupt controller
    uint32_t irq0_late;    // of those, edges late or merged into a request already held
    // The timer's side, on the thread that takes its signals (zero on any other): its wake-ups,
    // what their handlers took beyond a bare one's time, and a wake-up's cost as measured last.
    uint64_t wakeups;
    int64_t batch_ns;
    int64_t cost_ns;
};

// Above this share of the span, in per cent, of late edges, of processor time missing or of
// time the wake-ups took, the machine counts as taken away.
#define WATCH_TAKEN_PERCENT 1

// What the wake-ups took from the main line over a span: each at the cost measured before and
// after it (their mean, or the one measured where the other is 0), and the batches' own time.
int64_t watch_loss_ns(const watch_reading* from, const watch_reading* to);
// The rule, on two readings: more than WATCH_TAKEN_PERCENT of the timer's edges late, or the
// thread short of processor time by more than WATCH_TAKEN_PERCENT of the time that passed, or
// the wake-ups' loss above that share of it.
bool watch_taken(const watch_reading* from, const watch_reading* to);

// Where the readings' times come from: the host's clocks (the calling thread's processor time),
// or a test's own.
extern void (*watch_read_times)(int64_t* wall_ns, int64_t* cpu_ns);
// Where the timer's side comes from: the host timer, or a test's own. measure: a test's span has
// just ended, and the cost is measured afresh first (on the timer's thread alone).
extern void (*watch_read_timer)(bool measure, watch_reading* reading);

// Writes to standard error, for each span watched, what the rule saw: a diagnostic.
void watch_report(void);
