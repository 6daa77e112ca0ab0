// The timer's output in real time: a POSIX interval timer on CLOCK_MONOTONIC whose signal,
// taken on the main thread, is the edge that raises IRQ 0.
#pragma once

#include <signal.h>
#include <stdint.h>
#include <time.h>

#define TIMER_SIGNAL SIGALRM

// Creates the timer and takes its signal; it runs once a period is set. False when the
// system gives no timer.
bool host_timer_start(void);
// Runs the timer with a period of divisor / 1193180 seconds, from now.
void host_timer_period(uint32_t divisor);
// A host clock's reading in nanoseconds: CLOCK_MONOTONIC is the timer's own.
int64_t host_clock_ns(clockid_t clock);
// The period in nanoseconds, rounded, of a timer count.
int64_t host_timer_period_ns(uint32_t divisor);

// Writes to standard error, for each timer count that ran half a second or more, how many IRQ 0
// actually reached vector 8 and at what rate: what a tick rate beyond the machine loses.
void host_timer_report(void);
