// When the host timer wakes the process, and which of the simulated timer's edges each wake-up
// delivers: the timer logic of the Linux layer, fed only times so that a test's clock can drive
// it as the host's does.
//
// A wake-up costs the main line its whole round trip: the hardware timer and its interrupt, the
// kernel's delivery, the handler, the re-arm, the return, and whatever a virtual machine adds.
// That cost is measured end to end (wakeup_cost.h), at start-up and between tests, and sets the
// floor: a wake-up comes no sooner than FLOOR_COST_FACTOR times it after the previous one, so
// that the wake-ups take at most half a per cent of the main line at any tick rate. A wake-up
// delivers every edge that fell due meanwhile. The edges stay on their grid, so the tick count
// keeps pace with the host's clock; those the floor held back are not late. Late are the edges
// from the one a wake-up was armed for on that lie a period or more behind its entry: the
// wake-up came that much after its time. The floor counts from the time the previous wake-up
// was armed for, so that the jitter of the kernel's delivery doesn't push a wake-up past its
// edge; but from no more than two wake-ups' cost before its entry, so that the main line gets at
// least the floor less that however late a wake-up came.
//
// The floor stays as it is within a test, so that both its loops are resolved alike: a measure
// between tests raises it only when at the floor in force the wake-ups would take more than the
// watch's 1 %.
//
// A signal's cost as the handler alone can time it is probed at start-up, a diagnostic beside
// the end-to-end figure: a handler that arms a time already past gets the next signal right
// after its return, with no main line in between, and the time from its exit to the exit of that
// next handler is one signal without the hardware timer. The probes also time a handler that
// delivers no edge, from which a batch's own time is told.
#pragma once

#include <stdint.h>

#include "timer_grid.h"

#define FLOOR_MIN_NS 20000  // the floor when wake-ups cost next to nothing
// Wake-ups take at most half a per cent of the main line at the cost measured: the cost may
// double before a test's loss passes the watch's 1 %.
#define FLOOR_COST_FACTOR 200
// A measure raises the floor when the wake-ups would take more than 1 % at the floor in force.
#define FLOOR_RAISE_FACTOR 100
// The floor while no measure has given a cost: half a per cent of a wake-up that costs 50 µs.
#define FLOOR_UNMEASURED_NS 10000000
#define STARTUP_PROBES 5
// The most edges that one wake-up delivers. Those owed beyond it, after the process was stopped
// or descheduled for a while, follow at the next wake-ups, each BATCH_TIME_FACTOR times what the
// previous one took (its cost and what its handler took beyond a probe's) after it: the handler
// stays short, the main line keeps nine tenths, and the tick count soon catches up. Once it has,
// a batch's own time is waited for that many times on top of the floor.
// Below 65536, so that no batch leaves the low half of the tick count where it was (the polling
// loops watch that half alone).
#define BATCH_MAX 32768
#define BATCH_TIME_FACTOR 9

// What a wake-up does.
enum schedule_mode : uint8_t {
    SCHEDULE_RUN,    // delivers the edges due and arms the next after the floor
    SCHEDULE_HOLD,   // a measure's quiet interval: no wake-up, the edges held back
    SCHEDULE_DENSE,  // a measure's busy interval: wake-ups at a spacing, the edges held back
};

// Returned for a timer to be disarmed.
#define SCHEDULE_NO_WAKEUP INT64_MAX

struct timer_batch {
    uint32_t edges;  // to deliver now, oldest first
    uint32_t late;   // of those, how many came a period or more after their time
};

struct timer_schedule {
    timer_grid grid;
    uint64_t delivered;     // edges of this grid handed out so far
    uint64_t late_through;  // edges up to this one are late, delivered or still owed
    int64_t armed_ns;       // the time the host timer was last armed for
    int64_t entry_ns;       // the latest wake-up's entry
    int64_t from_ns;        // where the floor after it counts from
    bool owed;              // edges were due beyond the last batch

    schedule_mode mode;
    int64_t dense_spacing_ns;  // a busy interval's wake-ups, from each exit
    int64_t dense_until_ns;    // and the time after which none is armed

    // The end-to-end cost and the floor it set.
    int64_t cost_ns;           // the latest measured; 0 before the first
    int64_t floor_ns;          // 0 before the first measure
    uint32_t measures;         // measures that gave a cost
    uint32_t measures_failed;  // and those that gave none

    // Probes: a pair is in progress while the previous exit armed a time already past.
    bool probing;
    int64_t probe_exit_ns;           // that exit
    uint32_t startup_left;           // probes still to take
    int64_t probes[STARTUP_PROBES];  // the samples
    uint32_t probe_count;            // samples taken
    int64_t probe_cost_ns;           // the median of those; 0 before the first
    int64_t probe_handler_ns;        // the handler's own time within the latest sample

    // Totals since start, for the watch and the diagnostic.
    uint64_t wakeups;
    uint64_t measure_wakeups;  // of those, a measure's
    uint64_t edges;
    uint64_t late;
    int64_t batch_ns;  // what the handlers took beyond a probe's handler
};

// A new count, from the main line (or before the timer runs): edges from now on lie on its
// grid. The time to arm the host timer for: the first edge, or later if the floor since the
// latest wake-up asks for it.
int64_t schedule_load(timer_schedule* s, uint32_t divisor, int64_t now_ns);
// The host timer runs: the start-up probes begin. The time to arm it for, already past.
int64_t schedule_start(timer_schedule* s, int64_t now_ns);
// A wake-up's entry: the edges to deliver now.
timer_batch schedule_entry(timer_schedule* s, int64_t entry_ns);
// The same wake-up's exit, after its edges were delivered: the time to arm the host timer for.
// A probe's time is this exit itself, already past once the timer is armed.
int64_t schedule_exit(timer_schedule* s, int64_t exit_ns);
// The least time from one wake-up to the next, with a handler that takes no time.
int64_t schedule_floor_ns(const timer_schedule* s);

// A measure, from the main line with the timer's signal held off. A quiet interval: the time to
// arm for, SCHEDULE_NO_WAKEUP.
int64_t schedule_hold(timer_schedule* s);
// A busy interval: wake-ups spacing after each exit until until_ns, delivering nothing.
int64_t schedule_dense(timer_schedule* s, int64_t spacing_ns, int64_t until_ns, int64_t now_ns);
// The measure's end, with the cost it found (measured false: none). The time to arm for, now:
// one wake-up at once delivers the edges held back, none of them late.
int64_t schedule_resume(timer_schedule* s, bool measured, int64_t cost_ns, int64_t now_ns);
