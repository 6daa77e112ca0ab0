// The host timer behind counter 0, the signal handler that plays the timer interrupt, and the
// measure of what its wake-ups cost the main line.
#include "host_timer.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "pc.h"
#include "pc_hw.h"
#include "timer_schedule.h"
#include "wakeup_cost.h"

// The timer counts in the order they were loaded, with what each one delivered.
struct period_span {
    uint32_t divisor;
    int64_t start_ns;
    int64_t end_ns;
    uint32_t irq0_taken;
    uint64_t wakeups;
    uint64_t measure_wakeups;
    uint64_t late;
    int64_t batch_ns;
};
#define SPANS_KEPT 8
static period_span spans[SPANS_KEPT];
static uint32_t span_count;

static timer_t host_timer;
static bool host_timer_made;
static pid_t timer_thread;  // the thread its signal goes to
static timer_schedule schedule;
static volatile bool in_wakeup;  // the handler is delivering edges
static int64_t measuring_ns;     // the measures' time in all, for the diagnostic

// The start-up probes follow one another at once; a kernel that takes longer gets this long.
#define PROBES_WAIT_NS 100000000

int64_t host_clock_ns(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static int64_t now_ns(void) { return host_clock_ns(CLOCK_MONOTONIC); }

// One shot at an absolute time; a time already past brings the signal at once.
// SCHEDULE_NO_WAKEUP disarms the timer.
static void arm_at(int64_t at_ns) {
    if (!host_timer_made) return;
    struct itimerspec setting;
    memset(&setting, 0, sizeof setting);
    if (at_ns != SCHEDULE_NO_WAKEUP) {
        if (at_ns < 1) at_ns = 1;  // all zero would disarm it
        setting.it_value.tv_sec = (time_t)(at_ns / 1000000000);
        setting.it_value.tv_nsec = (long)(at_ns % 1000000000);
    }
    timer_settime(host_timer, TIMER_ABSTIME, &setting, nullptr);
}

// The main line's hold on the schedule, which the handler changes too.
static void hold_signal(bool hold) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, TIMER_SIGNAL);
    pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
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

static uint64_t wakeups_now(void) { return *(volatile uint64_t*)&schedule.wakeups; }

// One interval of a measure: the main line polls the clock for length_ns, the timer held off or
// waking it every spacing_ns.
static cost_interval run_interval(void*, bool busy, int64_t length_ns, int64_t spacing_ns) {
    hold_signal(true);
    const int64_t start = now_ns();
    arm_at(busy ? schedule_dense(&schedule, spacing_ns, start + length_ns, start)
                : schedule_hold(&schedule));
    hold_signal(false);

    const uint64_t wakeups = wakeups_now();
    const int64_t cpu = host_clock_ns(CLOCK_THREAD_CPUTIME_ID);
    const int64_t from = now_ns(), until = from + length_ns;
    uint64_t passes = 0;
    int64_t t;
    do {
        passes++;
        t = now_ns();
    } while (t < until);
    cost_interval got;
    got.cpu_ns = host_clock_ns(CLOCK_THREAD_CPUTIME_ID) - cpu;
    got.wakeups = wakeups_now() - wakeups;
    got.wall_ns = t - from;
    got.passes = passes;
    return got;
}

void host_timer_measure(void) {
    if (!host_timer_made) return;
    const int64_t started = now_ns();
    int64_t cost = 0;
    const bool measured = cost_measure_run(run_interval, nullptr, schedule.cost_ns, &cost);
    hold_signal(true);
    const int64_t now = now_ns();
    arm_at(schedule_resume(&schedule, measured, cost, now));
    measuring_ns += now - started;
    hold_signal(false);
}

bool host_timer_on_this_thread(void) {
    return host_timer_made && (pid_t)syscall(SYS_gettid) == timer_thread;
}

void host_timer_totals(uint64_t* wakeups, int64_t* batch_ns, int64_t* cost_ns) {
    hold_signal(true);
    *wakeups = schedule.wakeups;
    *batch_ns = schedule.batch_ns;
    *cost_ns = schedule.cost_ns;
    hold_signal(false);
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
    timer_thread = (pid_t)syscall(SYS_gettid);
    event._sigev_un._tid = timer_thread;
    host_timer_made = timer_create(CLOCK_MONOTONIC, &event, &host_timer) == 0;
    if (!host_timer_made) return false;
    // The start-up probes follow one another, then the first measure sets the floor.
    arm_at(schedule_start(&schedule, now_ns()));
    const int64_t probes_until = now_ns() + PROBES_WAIT_NS;
    while (*(volatile uint32_t*)&schedule.startup_left > 0 && now_ns() < probes_until) {
    }
    host_timer_measure();
    return true;
}

static void close_span(int64_t now) {
    if (span_count == 0) return;
    period_span* span = &spans[(span_count - 1) % SPANS_KEPT];
    span->end_ns = now;
    span->irq0_taken = pc.irq0_taken - span->irq0_taken;
    span->wakeups = schedule.wakeups - span->wakeups;
    span->measure_wakeups = schedule.measure_wakeups - span->measure_wakeups;
    span->late = schedule.late - span->late;
    span->batch_ns = schedule.batch_ns - span->batch_ns;
}

void host_timer_period(uint32_t divisor) {
    const int64_t now = now_ns();
    close_span(now);
    // Until it closes, a span holds the totals at its start.
    period_span* span = &spans[span_count++ % SPANS_KEPT];
    span->divisor = divisor;
    span->start_ns = now;
    span->end_ns = 0;
    span->irq0_taken = pc.irq0_taken;
    span->wakeups = schedule.wakeups;
    span->measure_wakeups = schedule.measure_wakeups;
    span->late = schedule.late;
    span->batch_ns = schedule.batch_ns;
    const int64_t at = schedule_load(&schedule, divisor, now);
    // Loaded from inside a wake-up, the timer is armed as that wake-up ends.
    if (!in_wakeup) arm_at(at);
}

void host_timer_report(void) {
    fprintf(stderr,
            "pc: a signal costs %.1f us by the probes (median of %u at start-up), a wake-up "
            "%.1f us end to end (the latest of %u measures), floor %.1f us\n",
            (double)schedule.probe_cost_ns / 1e3, schedule.probe_count,
            (double)schedule.cost_ns / 1e3, schedule.measures,
            (double)schedule_floor_ns(&schedule) / 1e3);
    const uint32_t runs = schedule.measures + schedule.measures_failed;
    fprintf(stderr,
            "pc: measuring the wake-up's cost took %.1f ms in %u measures, %.1f ms each; %u gave "
            "no figure\n",
            (double)measuring_ns / 1e6, runs, runs ? (double)measuring_ns / 1e6 / runs : 0.0,
            schedule.measures_failed);
    close_span(now_ns());
    const uint32_t first = span_count > SPANS_KEPT ? span_count - SPANS_KEPT : 0;
    for (uint32_t i = first; i < span_count; i++) {
        const period_span& span = spans[i % SPANS_KEPT];
        const double seconds = (double)(span.end_ns - span.start_ns) / 1e9;
        if (seconds < 0.5) continue;
        fprintf(stderr,
                "pc: divisor %u for %.3f s: %u IRQ 0 taken, %.1f/s of %.1f/s, in %llu wake-ups, "
                "%llu late; the measures' %llu; batches %.3f ms beyond a bare handler\n",
                span.divisor, seconds, span.irq0_taken, span.irq0_taken / seconds,
                (double)PIT_INPUT_HZ / span.divisor,
                (unsigned long long)(span.wakeups - span.measure_wakeups),
                (unsigned long long)span.late, (unsigned long long)span.measure_wakeups,
                (double)span.batch_ns / 1e6);
    }
}
