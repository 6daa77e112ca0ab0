// The RAM read test (MEMREAD) and the RAM write test (MEMWRITE): their descriptors and the
// operations behind them.
#pragma once

#include "bench_defs.h"

extern bench_struct mem_read_benchmark;
extern bench_struct mem_write_benchmark;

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
