// MEMREAD: the RAM read test. Reads the whole test area over and over with loads of the
// access width: 32 bits, or on Linux those of BMK_ACCESS_BITS.
#include "ext80.h"
#include "machine_settings.h"
#include "mem_area.h"
#include "memtests.h"

// Init sizes the area, picks the overhead loop and allocates. The run function then times real
// loads, the function in bench_null times the same bookkeeping without them, and term frees the
// area and returns the kilobytes of one iteration. Address, size and block count are worker-local,
// so init must succeed on a worker before its loops run there.
static char mem_read_title[PF_TEST_TITLE_SIZE];
static char mem_read_units[9] = "kilobyte";
static PF_WORKER_LOCAL far_ptr mem_read_alloc;
static PF_WORKER_LOCAL far_ptr mem_read_address;
static PF_WORKER_LOCAL uint32_t mem_read_size;
static PF_WORKER_LOCAL block_count mem_read_iter;

bench_struct mem_read_benchmark = {
    mem_read_title, mem_read_units, mem_read_init, mem_read_run, mem_read_bandwidth, mem_read_term,
};

Boolean mem_read_init(void) {
    mem_read_size = mem_size_setting(&mem_read_iter);
    const Boolean bandwidth = mem_bandwidth_setting();
    // Set on every init, so the initialiser's choice holds only until the setting is read.
    mem_read_benchmark.bench_null = bandwidth ? mem_read_bandwidth : mem_read_throughput;
    pf_snprintf(mem_read_title, sizeof mem_read_title,
                "Test of RAM memory read %s (%lu kilobyte blocks)",
                bandwidth ? "bandwidth" : "throughput", (unsigned long)(mem_read_size / 1024));
    if (PF_MACHINE_SETTINGS) add_title_extras(mem_read_title, sizeof mem_read_title);
    return mem_allocate(mem_read_size, mem_read_iter, &mem_read_alloc, &mem_read_address);
}

int32_t mem_read_run(int32_t* ticks_run) {
    return mem_run_ticks(load_walk(), mem_read_address, mem_read_iter, ticks_run);
}

// Needs a width with address twins: lea_walk() is null without them.
int32_t mem_read_bandwidth(int32_t times_to_run) {
    return mem_run_times(lea_walk(), mem_read_address, mem_read_iter, times_to_run);
}

int32_t mem_read_throughput(int32_t times_to_run) {
    return mem_run_times(empty_walk(), mem_read_address, mem_read_iter, times_to_run);
}

double mem_read_term(void) {
    mem_release(mem_read_alloc);
    mem_read_alloc = 0;
    // One iteration reads the area once: 4194304 bytes give 4096.0.
    return double_from_i32((int32_t)(mem_read_size / 1024));  // exact: at most 2^22
}
