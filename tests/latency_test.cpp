// The latency test: the chain's order as a pure function, its trips, the chain as laid into an
// area, and the test through its descriptor, with the console and the tick edge as stand-ins.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "captured_console.h"

#include "latency_chain.h"
#include "memtests.h"
#include "threads.h"

extern "C" {
void WAIT_CLOCK(void) { ticks.ticks_long = ticks.ticks_long + 1; }  // an edge, at once
int32_t TIME_CLOCK(void) { return 0; }
}

namespace {

struct ArrayLinks {
    std::vector<uint32_t> next;
    explicit ArrayLinks(uint32_t count) : next(count, 0xFFFFFFFFu) {}
    uint32_t link(uint32_t i) const { return next[i]; }
    void set_link(uint32_t i, uint32_t value) { next[i] = value; }
};

// Empty when the links make one cycle through all of them, else what is wrong.
std::string one_cycle(const std::vector<uint32_t>& next) {
    std::vector<bool> seen(next.size(), false);
    uint32_t at = 0;
    for (size_t step = 0; step < next.size(); step++) {
        if (at >= next.size()) return "a link out of range after " + std::to_string(step);
        if (seen[at]) return "back at " + std::to_string(at) + " after " + std::to_string(step);
        seen[at] = true;
        at = next[at];
    }
    return at == 0 ? "" : "not back at the start after every element";
}

// Element counts: 1, 2 and 3 KB at 16 and at 64 bytes, the powers of two and their neighbours,
// and the largest areas, under DOS (599 KB) and on Linux (256 MB at 64 bytes).
std::vector<uint32_t> chain_counts() {
    std::vector<uint32_t> counts = {1, 2, 3, 16, 32, 48, 64, 128, 192, 599 * 64, 4194304};
    for (uint32_t power = 4; power <= (1u << 20); power *= 2) {
        counts.insert(counts.end(), {power - 1, power, power + 1});
    }
    return counts;
}

TEST(LatencyChain, OrderIsOneCycleThroughEveryElement) {
    for (uint32_t count : chain_counts()) {
        ArrayLinks links(count);
        chain_order(links, count);
        EXPECT_EQ(one_cycle(links.next), "") << count << " elements";
    }
}

TEST(LatencyChain, OrderIsTheSameInEveryRunAndFollowsNoAddressOrder) {
    ArrayLinks first(4096), second(4096);
    chain_order(first, 4096);
    chain_order(second, 4096);
    EXPECT_EQ(first.next, second.next) << "the seed is fixed";
    // A prefetcher follows strides; a random order hardly ever goes to a neighbour.
    int neighbours = 0;
    for (uint32_t i = 0; i < 4096; i++) {
        const uint32_t gap = first.next[i] > i ? first.next[i] - i : i - first.next[i];
        neighbours += gap <= 2;
    }
    EXPECT_LT(neighbours, 41) << "more than 1 % of the steps go to a neighbouring line";
}

TEST(LatencyChain, TripIsWholePassesTheFirstEnteredPartWay) {
    const uint32_t cases[][3] = {
        // elements, passes, loads the first pass skips
        {1, 1, 63},  {16, 1, 48},   {63, 1, 1},          {64, 1, 0},
        {65, 2, 63}, {4096, 64, 0}, {4194304, 65536, 0},
    };
    for (const auto& c : cases) {
        const chain_trip trip = chain_trip_of(c[0]);
        EXPECT_EQ(trip.passes, (int32_t)c[1]) << c[0];
        EXPECT_EQ(trip.skip, (int32_t)c[2]) << c[0];
    }
}

TEST(LatencyChain, LaidChainHoldsTheNextElementsAddressOnEveryLine) {
    for (uint32_t element : {64u, 128u}) {
        const uint32_t count = 48;
        std::vector<uintptr_t> area(count * element / sizeof(uintptr_t) + 1);
        far_ptr head = (far_ptr)area.data();
        chain_lay(head, count, element);
        std::vector<bool> seen(count, false);
        far_ptr at = head;
        for (uint32_t step = 0; step < count; step++) {
            const size_t offset = (size_t)(at - head);
            ASSERT_EQ(offset % element, 0u) << "an element off its line";
            ASSERT_LT(offset / element, count);
            ASSERT_FALSE(seen[offset / element]) << "element " << offset / element << " twice";
            seen[offset / element] = true;
            at = *(far_ptr*)at;
        }
        EXPECT_EQ(at, head) << element << "-byte elements";
    }
}

void set_env(const char* name, const char* value) {
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

struct Fresh {
    explicit Fresh(const char* size) {
        set_env("BMK_MEM_SIZE", size);
        console.clear();
        said.clear();
    }
    ~Fresh() { unsetenv("BMK_MEM_SIZE"); }
};

TEST(MemLatency, SizeGivesTitleAndThousandsOfLoadsATripInEveryMode) {
    const uint32_t line = chain_element_bytes();
    struct Case {
        const char* size;
        uint32_t bytes;
        const char* blocks;  // as the title counts them
    } cases[] = {
        {nullptr, 65536, "64"}, {"1", 1024, "1"},    {"3", 3072, "3"},
        {"512", 0, "0"},        {"1536", 1024, "1"}, {"262144", 262144, "256"},
    };
    for (const char* bandwidth : {"0", "1"}) {
        set_env("BMK_MEM_BANDWIDTH", bandwidth);
        for (const Case& c : cases) {
            Fresh fresh(c.size);
            const std::string what =
                std::string(c.size ? c.size : "(unset)") + ", bandwidth " + bandwidth;
            ASSERT_TRUE(mem_latency_benchmark.bench_init()) << what;
            EXPECT_EQ(
                std::string(mem_latency_benchmark.bench_title),
                std::string("Test of RAM memory read latency (") + c.blocks + " kilobyte blocks)");
            EXPECT_EQ(std::string(mem_latency_benchmark.bench_units), "kiloload");
            EXPECT_EQ(mem_latency_benchmark.bench_null, mem_latency_throughput) << what;
            EXPECT_DOUBLE_EQ(mem_latency_benchmark.bench_term(), (double)(c.bytes / line) / 1000)
                << what;
            EXPECT_EQ(console, "");
            EXPECT_EQ(said, "");
        }
    }
    unsetenv("BMK_MEM_BANDWIDTH");
}

TEST(MemLatency, RequestThatWrapsPast32BitsIsRefusedWithTheSize) {
    for (const char* size : {"4294967295", "4294966271"}) {
        Fresh fresh(size);
        EXPECT_FALSE(mem_latency_init());
        const std::string bytes = std::to_string(std::stoul(size) / 1024 * 1024);
        EXPECT_EQ(console, "Unable to allocate " + bytes + " bytes of memory.\n");
        EXPECT_EQ(std::string(mem_latency_benchmark.bench_title),
                  "Test of RAM memory read latency (" + std::to_string(std::stoul(size) / 1024) +
                      " kilobyte blocks)")
            << "the title is in place for the abort line";
    }
}

// The test's own iteration limit, read by the Linux layer for each measuring loop.
struct IterLimit {
    explicit IterLimit(const char* value) { setenv("KESTREL_TEST_ITER_LIMIT", value, 1); }
    ~IterLimit() { unsetenv("KESTREL_TEST_ITER_LIMIT"); }
};

// The tick count stands still here: the measuring loop ends at its limit alone, and hands back
// the ticks it ran, none; the overhead loop ends when it has made its trips.
TEST(MemLatency, LoopsMakeTheirTripsAndEndAtTheLimitOrTheirCount) {
    for (const char* size : {"1", "3", "64"}) {
        Fresh fresh(size);
        ASSERT_TRUE(mem_latency_init());
        for (int32_t limit : {1, 5}) {
            IterLimit lowered(std::to_string(limit).c_str());
            int32_t ticks_run = 9;
            EXPECT_EQ(mem_latency_run(&ticks_run), limit) << size << " KB";
            EXPECT_EQ(ticks_run, 0) << size << " KB";
        }
        {
            IterLimit lowered("5");
            int32_t ticks_run = 0;
            EXPECT_EQ(mem_latency_run(&ticks_run), 0) << "no time, no trip";
            ticks_run = -3;
            EXPECT_EQ(mem_latency_run(&ticks_run), 0);
        }
        for (int32_t times : {-5, 0, 1, 7}) EXPECT_EQ(mem_latency_throughput(times), 0) << times;
        mem_latency_term();
    }
}

// A trip that runs past the finishing count by whole ticks (a large chain's trip takes many): the
// ticks it ran count, here 5 past the 10 to run, which the clock jumps by while the loop runs.
TEST(MemLatency, MeasuringLoopCountsTheWholeTicksItsLastTripRanPastTheEnd) {
    Fresh fresh("4");
    ASSERT_TRUE(mem_latency_init());
    ticks.ticks_long = 99;  // WAIT_CLOCK's edge brings it to 100
    std::thread clock([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ticks.ticks_long = 115;
    });
    int32_t ticks_run = 10;
    const int32_t trips = mem_latency_run(&ticks_run);
    clock.join();
    mem_latency_term();
    EXPECT_GT(trips, 0);
    EXPECT_EQ(ticks_run, 15);
}

TEST(MemLatency, WiderAccessesOrThreadsGetOneLineAndNoWordInTheTitle) {
    worker_count = 2;
    for (int run = 0; run < 2; run++) {
        Fresh fresh("4");
        ASSERT_TRUE(mem_latency_init());
        mem_latency_term();
        EXPECT_EQ(std::string(mem_latency_benchmark.bench_title),
                  "Test of RAM memory read latency (4 kilobyte blocks)");
        EXPECT_EQ(said, run == 0 ? "kestrel: BMK_ACCESS_BITS and BMK_THREADS don't apply to the "
                                   "latency test.\n"
                                 : "")
            << "once in a run";
    }
    worker_count = 1;
}

}  // namespace
