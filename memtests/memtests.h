// The RAM read test (MEMREAD), the RAM write test (MEMWRITE) and the RAM read latency test
// (MEMLAT): their descriptors and the operations behind them.
#pragma once

#include "bench_defs.h"

extern bench_struct mem_read_benchmark;
extern bench_struct mem_write_benchmark;
extern bench_struct mem_latency_benchmark;

// How a line in familiar units names the latency test's figure: its kind, and the unit that its
// microseconds per kiloload are (a microsecond per thousand loads is a nanosecond per load).
#define MEM_LATENCY_KIND "latency"
#define MEM_LATENCY_FIGURE_UNIT "ns"

Boolean mem_read_init(void);
int32_t mem_read_run(int32_t* ticks_run);
int32_t mem_read_bandwidth(int32_t times_to_run);
int32_t mem_read_throughput(int32_t times_to_run);
double mem_read_term(void);

Boolean mem_write_init(void);
int32_t mem_write_run(int32_t* ticks_run);
int32_t mem_write_bandwidth(int32_t times_to_run);
int32_t mem_write_throughput(int32_t times_to_run);
double mem_write_term(void);

Boolean mem_latency_init(void);
int32_t mem_latency_run(int32_t* ticks_run);
int32_t mem_latency_throughput(int32_t times_to_run);
double mem_latency_term(void);
