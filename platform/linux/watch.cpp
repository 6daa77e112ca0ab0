// The platform's witness of a machine taken away, read by the core around each test's loops.
#include "watch.h"

#include <pthread.h>
#include <stdio.h>

#include "host_timer.h"
#include "pc.h"
#include "platform.h"

// The calling thread's processor time: with several workers the process's grows as fast as all
// of them together, and would hide one that lost its processor.
static void host_times(int64_t* wall_ns, int64_t* cpu_ns) {
    *wall_ns = host_clock_ns(CLOCK_MONOTONIC);
    *cpu_ns = host_clock_ns(CLOCK_THREAD_CPUTIME_ID);
}

// Workers take no timer signal: their loops lose nothing to the wake-ups.
static void host_timer_side(bool measure, watch_reading* reading) {
    reading->wakeups = 0;
    reading->batch_ns = 0;
    reading->cost_ns = 0;
    if (!host_timer_on_this_thread()) return;
    if (measure) host_timer_measure();
    host_timer_totals(&reading->wakeups, &reading->batch_ns, &reading->cost_ns);
}

void (*watch_read_times)(int64_t* wall_ns, int64_t* cpu_ns) = host_times;
void (*watch_read_timer)(bool measure, watch_reading* reading) = host_timer_side;

int64_t watch_loss_ns(const watch_reading* from, const watch_reading* to) {
    const uint64_t wakeups = to->wakeups - from->wakeups;
    // A cost of 0 is none measured: the other one alone.
    const int64_t cost = from->cost_ns == 0 ? to->cost_ns
                         : to->cost_ns == 0 ? from->cost_ns
                                            : (from->cost_ns + to->cost_ns) / 2;
    return (int64_t)wakeups * cost + (to->batch_ns - from->batch_ns);
}

bool watch_taken(const watch_reading* from, const watch_reading* to) {
    const uint64_t raised = to->irq0_raised - from->irq0_raised;
    const uint64_t late = to->irq0_late - from->irq0_late;
    if (late * 100 > raised * WATCH_TAKEN_PERCENT) return true;
    const int64_t wall = to->wall_ns - from->wall_ns;
    const int64_t missing = wall - (to->cpu_ns - from->cpu_ns);
    if (missing * 100 > wall * WATCH_TAKEN_PERCENT) return true;
    return watch_loss_ns(from, to) * 100 > wall * WATCH_TAKEN_PERCENT;
}

// The spans watched, kept for the diagnostic.
struct watched_span {
    watch_reading from;
    watch_reading to;
};
#define SPANS_KEPT 8
static watched_span spans[SPANS_KEPT];
static uint32_t span_count;
static pthread_mutex_t spans_lock = PTHREAD_MUTEX_INITIALIZER;  // workers end spans at once

// Where the calling thread's current span began, at its previous call; none before the first.
// The core calls in pairs around each test's loops: the span from a pair's first call to its
// second is a test's, and the time after its second is between tests.
static thread_local watch_reading start;
static thread_local bool started;
static thread_local bool in_test;

static watch_reading read_now(void) {
    watch_reading now;
    watch_read_times(&now.wall_ns, &now.cpu_ns);
    now.irq0_raised = pc.irq0_raised;
    now.irq0_late = pc_irq0_late_total();
    watch_read_timer(false, &now);
    return now;
}

int pf_machine_taken(void) {
    watch_reading now = read_now();
    bool taken = false;
    if (started) {
        // A test's span ends: the wake-up's cost measured afresh, before the next one starts.
        if (in_test) {
            watch_reading after;
            watch_read_timer(true, &after);
            now.cost_ns = after.cost_ns;
        }
        taken = watch_taken(&start, &now);
        pthread_mutex_lock(&spans_lock);
        spans[span_count++ % SPANS_KEPT] = watched_span{start, now};
        pthread_mutex_unlock(&spans_lock);
        start = read_now();  // after the measure, which belongs to no span
    } else {
        start = now;
    }
    started = true;
    in_test = !in_test;
    return taken;
}

void watch_report(void) {
    const uint32_t first = span_count > SPANS_KEPT ? span_count - SPANS_KEPT : 0;
    for (uint32_t i = first; i < span_count; i++) {
        const watched_span& s = spans[i % SPANS_KEPT];
        const double wall = (double)(s.to.wall_ns - s.from.wall_ns);
        const double cpu = (double)(s.to.cpu_ns - s.from.cpu_ns);
        const double loss = (double)watch_loss_ns(&s.from, &s.to);
        fprintf(stderr,
                "pc: watched %.3f s: processor %.3f %%, IRQ 0 %u raised, %u late, %llu wake-ups, "
                "loss %.2f %%%s\n",
                wall / 1e9, wall > 0 ? 100.0 * cpu / wall : 0.0,
                s.to.irq0_raised - s.from.irq0_raised, s.to.irq0_late - s.from.irq0_late,
                (unsigned long long)(s.to.wakeups - s.from.wakeups),
                wall > 0 ? 100.0 * loss / wall : 0.0, watch_taken(&s.from, &s.to) ? ": taken" : "");
    }
}
