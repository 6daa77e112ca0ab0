// MEMWRITE: the RAM write test. Writes the whole test area over and over with stores of the
// access width: 32 bits, or on Linux those of BMK_ACCESS_BITS.
#include "ext80.h"
#include "machine_settings.h"
#include "mem_area.h"
#include "memtests.h"

// Init fixes the area and the overhead loop, and the run function counts passes of stores over
// that area. The bench_null function repeats a given number of passes with no stores, over the
// same address and block count, so that the two tick counts can be compared. Term comes last,
// because it gives back the area that both loops walk.
static char mem_write_title[PF_TEST_TITLE_SIZE];
static char mem_write_units[9] = "kilobyte";
static PF_WORKER_LOCAL far_ptr mem_write_alloc;
static PF_WORKER_LOCAL far_ptr mem_write_address;
static PF_WORKER_LOCAL uint32_t mem_write_size;
static PF_WORKER_LOCAL block_count mem_write_iter;

bench_struct mem_write_benchmark = {
    mem_write_title, mem_write_units,     mem_write_init,
    mem_write_run,   mem_write_bandwidth, mem_write_term,
};

Boolean mem_write_init(void) {
    mem_write_size = mem_size_setting(&mem_write_iter);
    const Boolean bandwidth = mem_bandwidth_setting();
    mem_write_benchmark.bench_null = bandwidth ? mem_write_bandwidth : mem_write_throughput;
    pf_snprintf(mem_write_title, sizeof mem_write_title,
                "Test of RAM memory write %s (%lu kilobyte blocks)",
                bandwidth ? "bandwidth" : "throughput", (unsigned long)(mem_write_size / 1024));
    if (PF_MACHINE_SETTINGS) add_title_extras(mem_write_title, sizeof mem_write_title);
    // On failure the allocation and address keep their earlier values, so the loops must not run.
    return mem_allocate(mem_write_size, mem_write_iter, &mem_write_alloc, &mem_write_address);
}

int32_t mem_write_run(int32_t* ticks_run) {
    return mem_run_ticks(store_walk(), mem_write_address, mem_write_iter, ticks_run);
}

// The same address twins serve loads and stores, as both touch the same offsets.
int32_t mem_write_bandwidth(int32_t times_to_run) {
    return mem_run_times(lea_walk(), mem_write_address, mem_write_iter, times_to_run);
}

int32_t mem_write_throughput(int32_t times_to_run) {
    return mem_run_times(empty_walk(), mem_write_address, mem_write_iter, times_to_run);
}

double mem_write_term(void) {
    // On Linux this also drops the worker's walks, so no loop may follow without a new init.
    mem_release(mem_write_alloc);
    mem_write_alloc = 0;
    return double_from_i32((int32_t)(mem_write_size / 1024));  // exact: at most 2^22
}
