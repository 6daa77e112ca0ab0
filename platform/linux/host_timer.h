// The timer's output in real time: a one-shot POSIX timer on CLOCK_MONOTONIC, armed for absolute
// times, whose signal, taken on the main thread, delivers the simulated timer's edges as IRQ 0.
// When it wakes the process and which edges each wake-up brings is timer_schedule's to say.
#pragma once

#include <signal.h>
#include <stdint.h>
#include <time.h>

#define TIMER_SIGNAL SIGALRM

// Creates the timer, takes its signal and measures what a signal costs. False when the system
// gives no timer.
bool host_timer_start(void);
// A new count of divisor input-clock cycles: its edges lie on a grid from now on.
void host_timer_period(uint32_t divisor);
// A host clock's reading in nanoseconds: CLOCK_MONOTONIC is the timer's own.
int64_t host_clock_ns(clockid_t clock);

// Writes to standard error what a signal cost and the floor it set, and for each timer count
// that ran half a second or more, how many IRQ 0 reached vector 8, at what rate, in how many
// wake-ups and how many late: a diagnostic.
void host_timer_report(void);
