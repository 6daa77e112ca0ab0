// The host timer behind counter 0, and the signal handler that plays the timer interrupt.
#include "host_timer.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "pc.h"
#include "pc_hw.h"
#include "timer_schedule.h"

// The timer counts in the order they were loaded, with what each one delivered.
struct period_span {
    uint32_t divisor;
    int64_t start_ns;
    int64_t end_ns;
    uint32_t irq0_taken;
    uint64_t wakeups;
    uint64_t late;
};
#define SPANS_KEPT 8
static period_span spans[SPANS_KEPT];
static uint32_t span_count;

static timer_t host_timer;
static bool host_timer_made;
static timer_schedule schedule;
static volatile bool in_wakeup;  // the handler is delivering edges

int64_t host_clock_ns(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static int64_t now_ns(void) { return host_clock_ns(CLOCK_MONOTONIC); }

// One shot at an absolute time; a time already past brings the signal at once.
static void arm_at(int64_t at_ns) {
    if (!host_timer_made) return;
    struct itimerspec setting;
    memset(&setting, 0, sizeof setting);
    if (at_ns < 1) at_ns = 1;  // all zero would disarm it
    setting.it_value.tv_sec = (time_t)(at_ns / 1000000000);
    setting.it_value.tv_nsec = (long)(at_ns % 1000000000);
    timer_settime(host_timer, TIMER_ABSTIME, &setting, nullptr);
}

// A wake-up: every edge due since the last one, through the controller and vector 8, then the
// timer armed once more.
static void on_timer_signal(int) {
    const int saved_errno = errno;
    in_wakeup = true;
    const timer_batch batch = schedule_entry(&schedule, now_ns());
    if (batch.late > 0) pc_irq0_late(batch.late);
    for (uint32_t i = 0; i < batch.edges; i++) pc_irq0();
    arm_at(schedule_exit(&schedule, now_ns()));
    in_wakeup = false;
    errno = saved_errno;
}

bool host_timer_start(void) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_timer_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // Ctrl-Break never runs inside the timer interrupt. It waits for the handler's return only:
    // the handler arms a time still to come, so no timer signal is pending then, and the SIGINT
    // comes next. (The kernel takes a thread's own signals, as this timer's is, before the
    // process's: with a timer signal always pending, the SIGINT would never come.)
    sigaddset(&action.sa_mask, SIGINT);
    sigaction(TIMER_SIGNAL, &action, nullptr);

    struct sigevent event;
    memset(&event, 0, sizeof event);
    event.sigev_notify = SIGEV_THREAD_ID;  // the main thread, whatever others may exist
    event.sigev_signo = TIMER_SIGNAL;
    event._sigev_un._tid = (pid_t)syscall(SYS_gettid);
    host_timer_made = timer_create(CLOCK_MONOTONIC, &event, &host_timer) == 0;
    // The start-up probes follow one another before the main line goes on.
    arm_at(schedule_start(&schedule, now_ns()));
    return host_timer_made;
}

static void close_span(int64_t now) {
    if (span_count == 0) return;
    period_span* span = &spans[(span_count - 1) % SPANS_KEPT];
    span->end_ns = now;
    span->irq0_taken = pc.irq0_taken - span->irq0_taken;
    span->wakeups = schedule.wakeups - span->wakeups;
    span->late = schedule.late - span->late;
}

void host_timer_period(uint32_t divisor) {
    const int64_t now = now_ns();
    close_span(now);
    spans[span_count % SPANS_KEPT] =
        period_span{divisor, now, 0, pc.irq0_taken, schedule.wakeups, schedule.late};
    span_count++;
    const int64_t at = schedule_load(&schedule, divisor, now);
    // Loaded from inside a wake-up, the timer is armed as that wake-up ends.
    if (!in_wakeup) arm_at(at);
}

void host_timer_report(void) {
    fprintf(stderr,
            "pc: a signal costs %.1f us (median of the latest %u of %u probes), floor %.1f us\n",
            (double)schedule.cost_ns / 1e3,
            schedule.probe_count < PROBES_KEPT ? schedule.probe_count : PROBES_KEPT,
            schedule.probe_count, (double)schedule_floor_ns(&schedule) / 1e3);
    close_span(now_ns());
    const uint32_t first = span_count > SPANS_KEPT ? span_count - SPANS_KEPT : 0;
    for (uint32_t i = first; i < span_count; i++) {
        const period_span& span = spans[i % SPANS_KEPT];
        const double seconds = (double)(span.end_ns - span.start_ns) / 1e9;
        if (seconds < 0.5) continue;
        fprintf(stderr,
                "pc: divisor %u for %.3f s: %u IRQ 0 taken, %.1f/s of %.1f/s, in %llu wake-ups, "
                "%llu late\n",
                span.divisor, seconds, span.irq0_taken, span.irq0_taken / seconds,
                (double)PIT_INPUT_HZ / span.divisor, (unsigned long long)span.wakeups,
                (unsigned long long)span.late);
    }
}
