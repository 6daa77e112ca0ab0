// The timer's output in real time: a one-shot POSIX timer on CLOCK_MONOTONIC, armed for absolute
// times, whose signal, taken on the main thread, delivers the simulated timer's edges as IRQ 0.
// When it wakes the process and which edges each wake-up brings is timer_schedule's to say.
#pragma once

#include <signal.h>
#include <stdint.h>
#include <time.h>

// A real-time signal that nothing sends to end a program: SIGALRM, which kill -ALRM and timeout -s
// ALRM send, must end the run as every other such signal does. Not a constant in the C library.
#define TIMER_SIGNAL (SIGRTMIN + 3)

// Creates the timer, takes its signal and measures what a wake-up costs. False when the system
// gives no timer.
bool host_timer_start(void);
// Measures afresh what a wake-up costs the main line, from the main thread between tests; the
// floor rises if the cost asks for it. Does nothing while there is no timer.
void host_timer_measure(void);
// Whether the calling thread is the one that takes the timer's signals.
bool host_timer_on_this_thread(void);
// For the watch: the wake-ups so far, what their handlers took beyond a bare one, and the cost of
// a wake-up as last measured (0: never).
void host_timer_totals(uint64_t* wakeups, int64_t* batch_ns, int64_t* cost_ns);
// A new count of divisor input-clock cycles: its edges lie on a grid from now on.
void host_timer_period(uint32_t divisor);
// A host clock's reading in nanoseconds: CLOCK_MONOTONIC is the timer's own.
int64_t host_clock_ns(clockid_t clock);

// Writes to standard error what a signal costs by the probes, what a wake-up costs end to end and
// the floor it set, what the measures took, and for each timer count that ran half a second or
// more, how many IRQ 0 reached vector 8, at what rate, in how many wake-ups, how many late and
// what the batches took: a diagnostic.
void host_timer_report(void);
