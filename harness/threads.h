// Several cores at once (BMK_THREADS): the setting and its refusal, and one benchmark measured by
// that many workers together, their figures added up into one report. Built only where the
// platform runs workers; it builds on the one-worker measurement of measure.h.
#pragma once

#include <stddef.h>

#include "measure.h"

// The most workers a run may have.
#define THREADS_MAX 1024

// How many workers measure each benchmark: BMK_THREADS once threads_refused has read it.
extern uint16_t worker_count;

// BMK_THREADS, all 32 bits, on a machine whose program may run on cpus processors: 0 means 1.
// Returns the count, or 0 when it is refused, above THREADS_MAX or above cpus; then refusal holds
// the line that says why (always NUL-terminated).
uint16_t threads_setting(uint32_t raw, const char* typed, int cpus, char* refusal, size_t size);

// Reads BMK_THREADS into worker_count. When the setting is refused, says why in one line on
// standard error and returns true: the run must end before it starts.
bool threads_refused(void);

// The calibration on worker_count workers at once, each sampling on its own processor until the
// tick count reaches delay_time: the largest one-tick count that any of them saw. Processors
// poll at speeds of their own, and each worker's counts must not pass the figure they are
// compared with for that alone.
int32_t calibrate_workers(int32_t delay_time);

// The rates of the slowest and the fastest of several workers.
struct worker_spread {
    double slowest;
    double fastest;
};

// The figures of count workers' measurements of one benchmark (m, one each), as the report gives
// them: into *sum worker 0's measurement with the iterations of all added up (held at
// 2147483647, which the workers' shares of the iteration limit keep them within), into *f the
// figures it prints. Those are worker 0's times, with the rate the sum of the workers' rates and
// the microseconds per unit from it; the conflict when any worker's figures earn it; the lowest
// confidence of all, and the low-confidence path when that is below 5 (no rate is then summed:
// a part of it is unknown). *spread gets the slowest and the fastest worker's rate.
void workers_figures(const bench_measure* m, int count, const run_context* ctx, bench_measure* sum,
                     bench_figures* f, worker_spread* spread);

// The report of several workers' measurement as one: sum holds worker 0's measurement with the
// workers' iterations added up, f the figures it prints (see workers_figures), and the detailed
// form adds the line of spread. As bench_report, otherwise.
size_t workers_report(char* out, size_t size, const bench_measure* sum, const bench_figures* f,
                      const worker_spread* spread, const char* units, Boolean* detail_rpt);

// measure_and_report on worker_count workers: each initialises its own benchmark state, one after
// another (the descriptor's title and overhead loop are written by each, and an allocation that
// fails prints its message); the title follows, then all run their measuring loops together,
// meet, and run their overhead loops together. One report for all.
void measure_workers(bench_ptr curr_bench, const run_context* ctx, Boolean* detail_rpt,
                     bench_result* result);
