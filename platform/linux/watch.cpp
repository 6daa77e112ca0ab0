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

void (*watch_read_times)(int64_t* wall_ns, int64_t* cpu_ns) = host_times;

bool watch_taken(const watch_reading* from, const watch_reading* to) {
    const uint64_t raised = to->irq0_raised - from->irq0_raised;
    const uint64_t late = to->irq0_late - from->irq0_late;
    if (late * 100 > raised * WATCH_TAKEN_PERCENT) return true;
    const int64_t wall = to->wall_ns - from->wall_ns;
    const int64_t missing = wall - (to->cpu_ns - from->cpu_ns);
    return missing * 100 > wall * WATCH_TAKEN_PERCENT;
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
static thread_local watch_reading start;
static thread_local bool started;

static watch_reading read_now(void) {
    watch_reading now;
    watch_read_times(&now.wall_ns, &now.cpu_ns);
    now.irq0_raised = pc.irq0_raised;
    now.irq0_late = pc_irq0_late_total();
    return now;
}

int pf_machine_taken(void) {
    const watch_reading now = read_now();
    const bool taken = started && watch_taken(&start, &now);
    if (started) {
        pthread_mutex_lock(&spans_lock);
        spans[span_count++ % SPANS_KEPT] = watched_span{start, now};
        pthread_mutex_unlock(&spans_lock);
    }
    start = now;
    started = true;
    return taken;
}

void watch_report(void) {
    const uint32_t first = span_count > SPANS_KEPT ? span_count - SPANS_KEPT : 0;
    for (uint32_t i = first; i < span_count; i++) {
        const watched_span& s = spans[i % SPANS_KEPT];
        const double wall = (double)(s.to.wall_ns - s.from.wall_ns);
        const double cpu = (double)(s.to.cpu_ns - s.from.cpu_ns);
        fprintf(stderr, "pc: watched %.3f s: processor %.3f %%, IRQ 0 %u raised, %u late%s\n",
                wall / 1e9, wall > 0 ? 100.0 * cpu / wall : 0.0,
                s.to.irq0_raised - s.from.irq0_raised, s.to.irq0_late - s.from.irq0_late,
                watch_taken(&s.from, &s.to) ? ": taken" : "");
    }
}
