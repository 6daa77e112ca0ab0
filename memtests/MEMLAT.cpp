// MEMLAT: the RAM read latency test. Follows a chain of dependent loads through one element per
// cache line of its area, in a random cycle, so that no load can start before the one before it
// has ended and no prefetcher can guess the next line: its figure is the time one load waits.
#include "arith.h"
#include "ext80.h"
#include "latency_chain.h"
#include "machine_settings.h"
#include "mem_area.h"
#include "memtests.h"

static char mem_latency_title[PF_TEST_TITLE_SIZE];
// A thousand loads: the report's microseconds per unit then read as nanoseconds per load.
static char mem_latency_units[9] = "kiloload";
static far_ptr mem_latency_alloc;
static far_ptr mem_latency_head;
static uint32_t mem_latency_size;
static uint32_t mem_latency_elements;
static chain_trip mem_latency_trip;

// Half the tick range: a finishing count that far away is never reached within a run.
#define TICKS_NEVER 0x7FFFFFFF

bench_struct mem_latency_benchmark = {
    mem_latency_title, mem_latency_units,      mem_latency_init,
    mem_latency_run,   mem_latency_throughput, mem_latency_term,
};

// Where the machine's settings ask for wider accesses or several threads, says once that the
// latency test keeps to single pointer loads on one thread.
static void note_settings_unused(void) {
    static Boolean said;
    if (said) return;
    said = TRUE;
    pf_say(PF_SAY_PREFIX "BMK_ACCESS_BITS and BMK_THREADS don't apply to the latency test." PF_EOL);
}

Boolean mem_latency_init(void) {
    block_count blocks;
    mem_latency_size = mem_size_setting(&blocks);
    pf_snprintf(mem_latency_title, sizeof mem_latency_title,
                "Test of RAM memory read latency (%lu kilobyte blocks)",
                (unsigned long)(mem_latency_size / 1024));
    if (PF_MACHINE_SETTINGS && machine_settings_in_use()) note_settings_unused();

    const uint32_t element_bytes = chain_element_bytes();
    mem_latency_elements = mem_latency_size / element_bytes;
    // An area of no whole element has no chain: both loops then make the same empty trips.
    mem_latency_trip = chain_trip_of(mem_latency_elements == 0 ? 1 : mem_latency_elements);

    // The area's size and its slack as the read and write tests have them, so the same sizes
    // are refused with the same words.
    const Boolean fits = mem_latency_size + AREA_SLACK >= mem_latency_size ? TRUE : FALSE;
    mem_latency_alloc = fits ? chain_alloc(mem_latency_size, &mem_latency_head) : 0;
    if (!mem_latency_alloc) {
        mem_say_unallocated(mem_latency_size);
        return FALSE;
    }
    chain_lay(mem_latency_head, mem_latency_elements, element_bytes);
    if (PF_HAS_HUGE_PAGES && (uint16_t)GET_VALUE("BMK_DETAIL", 0) != 0) {
        chain_say_pages(mem_latency_alloc, mem_latency_size);
    }
    return TRUE;
}

// Both loops, through the routine that makes their trips: the count runs up from minus its
// limit, as the read and write tests' does.
static int32_t chain_run(decltype(chain_loads)* trips, int32_t finish_ticks, int32_t limit) {
    return wrap_add(trips(mem_latency_head, mem_latency_trip.passes, mem_latency_trip.skip,
                          finish_ticks, -limit),
                    limit);
}

int32_t mem_latency_run(int32_t* ticks_run) {
    const int32_t limit = pf_iter_limit();
    int32_t* to_run = ticks_run;
    PF_HOLD_IN_REGISTER(to_run);
    WAIT_CLOCK();
    const int32_t finish_ticks = wrap_add(read_ticks(), *to_run);
    const int32_t count =
        chain_run(mem_latency_elements != 0 ? chain_loads : chain_empty, finish_ticks, limit);
    // The whole ticks from the starting edge to here, whichever way the loop ended: short of
    // the ticks to run at the iteration limit, and beyond them by the whole ticks that the last
    // trip ran past the finishing count. A trip round a large chain takes many ticks (some
    // 0.6 s at 256 MB), and leaving those out would make a short test's loads a third faster.
    *ticks_run = wrap_add(*ticks_run, wrap_sub(read_ticks(), finish_ticks));
    return count;
}

int32_t mem_latency_throughput(int32_t times_to_run) {
    WAIT_CLOCK();
    const int32_t start_ticks = read_ticks();
    // A finishing count half the tick range away: no run lasts that long, so the trips alone
    // end the loop, after the tick reads that the measuring loop makes too.
    if (times_to_run > 0) chain_run(chain_empty, wrap_add(start_ticks, TICKS_NEVER), times_to_run);
    return wrap_sub(read_ticks(), start_ticks);
}

double mem_latency_term(void) {
    pf_far_free(mem_latency_alloc);
    mem_latency_alloc = 0;
    // Thousands of loads a trip: one load per element.
    return ext_to_double(ext_div(ext_from_i32((int32_t)mem_latency_elements), ext_from_i32(1000)));
}
