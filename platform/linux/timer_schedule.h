// When the host timer wakes the process, and which of the simulated timer's edges each wake-up
// delivers: the timer logic of the Linux layer, fed only times so that a test's clock can drive
// it as the host's does.
//
// A signal costs the main line its whole round trip: the kernel's delivery, the handler, the
// re-arm, the return, and whatever the virtual machine adds. At a period shorter than that, a
// timer signal would be pending every time a handler returned and the main line would never
// run. So a wake-up comes no sooner than a floor after the previous one, the floor being
// FLOOR_COST_FACTOR times the measured cost of a signal with the handler's own time (or
// FLOOR_MIN_NS if larger); it then delivers every edge that fell due meanwhile. The edges stay
// on their grid, so the tick count keeps pace with the host's clock, and an edge delivered a
// period or more after its time is counted late. The floor counts from the time the previous
// wake-up was armed for, so that the jitter of the kernel's delivery doesn't push a wake-up past
// its edge; but from no more than two signals' cost before its entry, so that the main line gets
// at least the floor less that however late a wake-up came.
//
// The cost is measured by probes. A handler that arms a time already past gets the next signal
// right after its return, with no main line in between; the time from its exit to the exit of
// that next handler is one signal's whole cost. A few probes at start-up, one every
// PROBE_INTERVAL_NS, and one at once when a wake-up came much later than it was armed for; the
// estimate is the median of the latest PROBES_KEPT, so that a probe stretched by preemption
// does not move it and a real change of cost is followed within a few probes.
#pragma once

#include <stdint.h>

#include "timer_grid.h"

#define FLOOR_MIN_NS 20000  // the floor when signals cost next to nothing: 50,000 wake-ups a second
#define FLOOR_COST_FACTOR 10  // signals take at most about a tenth of the time
#define PROBES_KEPT 5
#define STARTUP_PROBES PROBES_KEPT
#define PROBE_INTERVAL_NS 25000000
// A wake-up that came more than this many times the cost after its armed time shows trouble:
// the cost may have risen, or the process was away. It is probed at once, though never sooner
// than PROBE_SPACING wake-ups after the previous probe, so that a run of late wake-ups (a
// process descheduled again and again) doesn't turn every other wake-up into a probe.
#define TROUBLE_FACTOR 4
#define PROBE_SPACING 8
// The most edges that one wake-up delivers. Those owed beyond it, after the process was stopped
// or descheduled for a while, follow at the next wake-ups. Each waits, as every one does,
// FLOOR_COST_FACTOR times what the previous handler took beyond a probe's handler on top of the
// signal's cost: the handler stays short, the main line keeps its share, and the tick count
// still catches up.
// Below 65536, so that no batch leaves the low half of the tick count where it was (the polling
// loops watch that half alone).
#define BATCH_MAX 32768

struct timer_batch {
    uint32_t edges;  // to deliver now, oldest first
    uint32_t late;   // of those, how many came a period or more after their time
};

struct timer_schedule {
    timer_grid grid;
    uint64_t delivered;  // edges of this grid handed out so far
    int64_t armed_ns;    // the time the host timer was last armed for
    int64_t entry_ns;    // the latest wake-up's entry
    int64_t from_ns;     // where the floor after it counts from
    bool owed;           // edges were due beyond the last batch
    bool trouble;        // the current wake-up came much later than armed

    // Probes: a pair is in progress while the previous exit armed a time already past.
    bool probing;
    int64_t probe_exit_ns;        // that exit
    int64_t last_probe_ns;        // when the latest probe began
    uint32_t since_probe;         // wake-ups since then
    uint32_t startup_left;        // probes still to take at start-up
    int64_t probes[PROBES_KEPT];  // the latest samples, a ring
    uint32_t probe_count;         // samples taken in all
    int64_t cost_ns;              // the median of those kept; 0 before the first
    int64_t probe_handler_ns;     // the handler's own time within the latest sample

    // Totals since start, for the diagnostic.
    uint64_t wakeups;
    uint64_t edges;
    uint64_t late;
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
