// The table of benchmarks, in the order of the report.
#include "bench_defs.h"
#include "memtests.h"

const bench_ptr benchmarks[BENCHMARK_MAX] = {&mem_read_benchmark, &mem_write_benchmark,
                                             &mem_latency_benchmark};
// One chain of loads, each waiting for the one before it: another thread's chain would only
// share the memory's time with it.
const Boolean benchmark_one_worker[BENCHMARK_MAX] = {FALSE, FALSE, TRUE};
