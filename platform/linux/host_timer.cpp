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

// The least time the main line gets between two timer interrupts. A signal costs several
// microseconds here; at a period shorter than that, each handler would end with the next
// signal already pending and the main line would never run again. Throttled like this, a tick
// rate the machine can't keep up with loses ticks instead, as a PC's too-slow handler would.
#define MIN_MAIN_LINE_NS 10000

// The timer counts in the order they were loaded, with the interrupts each one delivered.
struct period_span {
    uint32_t divisor;
    int64_t start_ns;
    int64_t end_ns;
    uint32_t irq0_taken;
};
#define SPANS_KEPT 8
static period_span spans[SPANS_KEPT];
static uint32_t span_count;

static timer_t host_timer;
static bool host_timer_made;
static int64_t period_ns;
static int64_t last_exit_ns;  // when the previous handler ended

int64_t host_clock_ns(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static int64_t now_ns(void) { return host_clock_ns(CLOCK_MONOTONIC); }

static struct timespec to_timespec(int64_t ns) {
    struct timespec ts;
    ts.tv_sec = (time_t)(ns / 1000000000);
    ts.tv_nsec = (long)(ns % 1000000000);
    return ts;
}

static void arm(int64_t first_ns, int64_t interval_ns) {
    if (!host_timer_made) return;
    struct itimerspec setting;
    setting.it_value = to_timespec(first_ns);
    setting.it_interval = to_timespec(interval_ns);
    timer_settime(host_timer, 0, &setting, nullptr);
}

static void on_timer_signal(int) {
    const int saved_errno = errno;
    const int64_t entry_ns = now_ns();
    // Expirations while the signal was still pending: the process was not there to take them.
    const int overrun = host_timer_made ? timer_getoverrun(host_timer) : 0;
    if (overrun > 0) pc_irq0_lost((uint32_t)overrun);
    pc_irq0();
    // Starved: the main line ran for less than its minimum since the last handler. The edges
    // that would have come meanwhile are held back, and lost.
    if (entry_ns - last_exit_ns < MIN_MAIN_LINE_NS) {
        arm(MIN_MAIN_LINE_NS, period_ns);
        if (period_ns > 0) pc_irq0_lost((uint32_t)(MIN_MAIN_LINE_NS / period_ns));
    }
    last_exit_ns = now_ns();
    errno = saved_errno;
}

int64_t host_timer_period_ns(uint32_t divisor) {
    return ((int64_t)divisor * 1000000000 + PIT_INPUT_HZ / 2) / PIT_INPUT_HZ;
}

bool host_timer_start(void) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_timer_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);  // Ctrl-Break never runs inside the timer interrupt
    sigaction(TIMER_SIGNAL, &action, nullptr);

    struct sigevent event;
    memset(&event, 0, sizeof event);
    event.sigev_notify = SIGEV_THREAD_ID;  // the main thread, whatever others may exist
    event.sigev_signo = TIMER_SIGNAL;
    event._sigev_un._tid = (pid_t)syscall(SYS_gettid);
    host_timer_made = timer_create(CLOCK_MONOTONIC, &event, &host_timer) == 0;
    if (period_ns != 0) arm(period_ns, period_ns);
    return host_timer_made;
}

static void close_span(int64_t now) {
    if (span_count == 0) return;
    period_span* span = &spans[(span_count - 1) % SPANS_KEPT];
    span->end_ns = now;
    span->irq0_taken = pc.irq0_taken - span->irq0_taken;
}

void host_timer_period(uint32_t divisor) {
    const int64_t now = now_ns();
    close_span(now);
    spans[span_count % SPANS_KEPT] = period_span{divisor, now, 0, pc.irq0_taken};
    span_count++;
    period_ns = host_timer_period_ns(divisor);
    arm(period_ns, period_ns);
}

void host_timer_report(void) {
    close_span(now_ns());
    const uint32_t first = span_count > SPANS_KEPT ? span_count - SPANS_KEPT : 0;
    for (uint32_t i = first; i < span_count; i++) {
        const period_span& span = spans[i % SPANS_KEPT];
        const double seconds = (double)(span.end_ns - span.start_ns) / 1e9;
        if (seconds < 0.5) continue;
        fprintf(stderr, "pc: divisor %u for %.3f s: %u IRQ 0 taken, %.1f/s of %.1f/s\n",
                span.divisor, seconds, span.irq0_taken, span.irq0_taken / seconds,
                (double)PIT_INPUT_HZ / span.divisor);
    }
}
