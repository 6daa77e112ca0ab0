// What one wake-up of the host timer costs the main line, end to end: the main line's progress
// with wake-ups against its progress without them. Plain arithmetic on intervals that the host
// timer runs (host_timer.cpp) or a test's clock makes up; no clock read here.
//
// A signal's cost as the program itself can time it (a handler that arms a time already past)
// leaves out what the hardware timer, its interrupt and a hypervisor's exits take; on a virtual
// machine that can be most of it. So the main line polls for short intervals in turn: quiet ones
// with the timer held off, and busy ones with wake-ups at a short spacing that deliver nothing.
// Passes = rate × (wall − wake-ups × cost), for every interval alike: a busy interval and the
// quiet ones on either side of it (the processor's clock may move between them) give one sample
// of the cost. An interval whose thread lost its processor gives none; the cost is the median of
// the samples.
#pragma once

#include <stdint.h>

struct cost_interval {
    int64_t wall_ns;   // how long the main line polled
    int64_t cpu_ns;    // the thread's processor time over it
    uint64_t passes;   // of the polling loop
    uint64_t wakeups;  // the host timer's wake-ups that came meanwhile
};

#define COST_SAMPLES 7         // a measure ends with this many samples
#define COST_SAMPLES_MIN 3     // or, after COST_INTERVALS_MAX intervals, with at least these
#define COST_INTERVALS_MAX 61  // odd: the last is a quiet one, which the busy one before it needs
// An interval whose thread had less processor time than this share of its wall time, in per
// cent, lost its processor (preemption, the hypervisor's other work) and gives no sample.
#define COST_CPU_KEPT_PERCENT 98
// The busy intervals' wake-ups come this long after each handler's exit, or a wake-up's cost
// after it if that is more, so that the main line keeps about half of a busy interval: each
// wake-up's loss then stands well above the polling loop's own noise.
#define COST_SPACING_MIN_NS 20000
// Each interval lasts this long, or 25 wake-ups at the spacing if that is more.
#define COST_INTERVAL_MIN_NS 1000000
#define COST_INTERVAL_WAKEUPS 25

// A measure in progress: intervals run in turn, quiet first, quiet last.
struct cost_measure {
    uint32_t intervals;   // taken so far
    uint32_t lost;        // of those, how many lost their processor
    cost_interval quiet;  // the latest quiet interval, when it kept its processor
    bool have_quiet;
    cost_interval busy;  // the busy one after it, waiting for the next quiet one
    bool have_busy;
    uint32_t count;  // samples
    int64_t samples[COST_SAMPLES];
};

void cost_begin(cost_measure* m);
// Whether another interval is to run, and of which kind.
bool cost_next(const cost_measure* m, bool* busy);
// The interval just run, of the kind cost_next asked for.
void cost_take(cost_measure* m, const cost_interval* interval);
// The cost in ns, the median of the samples; false when too few came.
bool cost_result(const cost_measure* m, int64_t* cost_ns);

// One sample, from the quiet intervals before and after a busy one; false when they can't give
// one (no more wake-ups in the busy one than in the quiet ones).
bool cost_sample(const cost_interval* before, const cost_interval* busy, const cost_interval* after,
                 int64_t* cost_ns);
// Whether the thread kept its processor over the interval.
bool cost_kept_cpu(const cost_interval* interval);

// The spacing of a busy interval's wake-ups and the length of every interval, for a measure
// after one that found cost_ns (0: none yet).
int64_t cost_spacing_ns(int64_t cost_ns);
int64_t cost_interval_ns(int64_t cost_ns);

// One measure: run(context, busy, length, spacing) runs an interval of that kind and length and
// says what it saw. previous_ns: the cost of the measure before, 0 for none. False when it gave
// no cost.
typedef cost_interval (*cost_run_interval)(void* context, bool busy, int64_t length_ns,
                                           int64_t spacing_ns);
bool cost_measure_run(cost_run_interval run, void* context, int64_t previous_ns, int64_t* cost_ns);
