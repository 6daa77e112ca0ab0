// Types and declarations shared by the clock, the harness and the memory tests.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The tick counter: one 32-bit count, or its two 16-bit halves (element 0 the low half).
union clock_union {
    int32_t ticks_long;
    int16_t ticks[2];
};
static_assert(sizeof(clock_union) == 4, "the clock assembly treats ticks as one doubleword");

// Stored in 16 bits; wherever one is tested, any non-zero value counts as true.
enum Boolean : int16_t { FALSE = 0, TRUE = 1 };
static_assert(sizeof(Boolean) == 2, "Boolean is a 16-bit value");

// The benchmark descriptor, through which the harness drives a benchmark without knowing
// what it measures.
struct bench_struct {
    const char* bench_title;      // the title line; empty until bench_init fills it
    const char* bench_units;      // singular name of the unit of work
    Boolean (*bench_init)(void);  // prepares the benchmark; FALSE after its own message
    // Measuring loop: iterations completed. *ticks_run holds the whole ticks to run on the call
    // and the whole ticks it ran on return: the same, unless it ended early at its iteration
    // limit (pf_iter_limit), or (the latency test) its last iteration ran whole ticks past them.
    int32_t (*bench_run)(int32_t* ticks_run);
    int32_t (*bench_null)(int32_t times_to_run);  // overhead loop: whole ticks elapsed
    double (*bench_term)(void);                   // ends it; units of work per iteration
};
typedef bench_struct* bench_ptr;

// The benchmarks in the order of the report: the read and the write test, which every run walks,
// and after them the latency test, which a run walks only where BMK_MEM_LATENCY asks for it.
#define BENCHMARK_COUNT 2
#define BENCHMARK_MAX 3
extern const bench_ptr benchmarks[BENCHMARK_MAX];
// For each benchmark, whether it runs on one worker whatever BMK_THREADS asks.
extern const Boolean benchmark_one_worker[BENCHMARK_MAX];

extern "C" {

// Counted by the timer-interrupt handler; the main line reads or resets it only as a whole,
// in one 32-bit access.
extern volatile clock_union ticks;

// Returns at the first poll that sees a tick edge.
void WAIT_CLOCK(void);
// The number of polls that see no change before the next tick edge.
int32_t TIME_CLOCK(void);

}  // extern "C"

// The whole tick count, read in one indivisible access.
static inline int32_t read_ticks(void) { return ticks.ticks_long; }

// The settings reader: an unsigned number from an environment variable, or def_value.
uint32_t GET_VALUE(const char* env_name, uint32_t def_value);

// The area size in kilobytes that a sweep hands to the memory tests for the pass in progress,
// read in place of their own size setting; 0 outside a sweep.
extern uint32_t sweep_kilobytes;
