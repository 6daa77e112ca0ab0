// The table of benchmarks, in the order of the report.
#include "bench_defs.h"
#include "memtests.h"

const bench_ptr benchmarks[BENCHMARK_COUNT] = {&mem_read_benchmark, &mem_write_benchmark};
