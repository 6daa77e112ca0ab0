// The RAM read and write tests through their descriptors: sizing, titles, the overhead loop
// chosen, the allocation and its failure, and the two loop forms. Memory, console and the
// tick edge are stand-ins.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "captured_console.h"

#include "area_walks.h"
#include "clock.h"
#include "mem_area.h"
#include "memtests.h"
#include "walk_plan.h"
#include "walk_writer.h"

static std::vector<uint32_t> requests;
static bool refuse_allocation;
static unsigned char* last_block;
// Returned 4 bytes into a 64-byte line, as a far heap does (4 into its 16-byte unit).
static uintptr_t heap_offset = 4;

extern "C" {
far_ptr pf_far_alloc(uint32_t bytes) {
    requests.push_back(bytes);
    if (refuse_allocation) return nullptr;
    // Keep a real block for small requests; larger ones are never touched here.
    const size_t kept = 64 + (bytes < (1u << 20) ? bytes : 64);
    last_block = (unsigned char*)aligned_alloc(64, (kept + 63) / 64 * 64);
    return last_block + heap_offset;
}
void pf_far_free(far_ptr block) { free(block - heap_offset); }
// Memory for code, refused at will; the writable and executable mappings of the layer otherwise.
static bool refuse_code;
static int code_mappings;
far_ptr pf_code_alloc(uint32_t bytes) {
    if (refuse_code || bytes == 0) return nullptr;
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    code_mappings++;
    return (far_ptr)map;
}
int pf_code_seal(far_ptr code, uint32_t bytes) {
    return mprotect(code, bytes, PROT_READ | PROT_EXEC) == 0;
}
void pf_code_free(far_ptr code, uint32_t bytes) {
    if (code == nullptr) return;
    munmap(code, bytes);
    code_mappings--;
}
void WAIT_CLOCK(void) { ticks.ticks_long = ticks.ticks_long + 1; }  // an edge, at once
int32_t TIME_CLOCK(void) { return 0; }
}

namespace {

void set_env(const char* name, const char* value) {
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

struct Fresh {
    Fresh(const char* size, const char* bandwidth) {
        set_env("BMK_MEM_SIZE", size);
        set_env("BMK_MEM_BANDWIDTH", bandwidth);
        console.clear();
        requests.clear();
        refuse_allocation = false;
    }
    ~Fresh() {
        unsetenv("BMK_MEM_SIZE");
        unsetenv("BMK_MEM_BANDWIDTH");
    }
};

TEST(MemTests, SizeSettingGivesBlocksRequestAndKilobytes) {
    struct Case {
        const char* size;
        uint32_t request;
        double kilobytes;
        const char* blocks;  // as the title counts them
    } cases[] = {
        {nullptr, 67584, 64.0, "64"},
        {"0", 67584, 64.0, "64"},
        {"abc", 67584, 64.0, "64"},
        {"1", 3072, 1.0, "1"},
        {"511", 525312, 511.0, "511"},
        {"512", 2048, 0.0, "0"},
        {"1023", 2048, 0.0, "0"},
        {"1024", 3072, 1.0, "1"},
        {"1536", 3072, 1.0, "1"},
        {"614400", 616448, 600.0, "600"},
        {"33554432", 33556480, 32768.0, "32768"},
    };
    for (const Case& c : cases) {
        for (bench_struct* bench : {&mem_read_benchmark, &mem_write_benchmark}) {
            Fresh fresh(c.size, "1");
            ASSERT_TRUE(bench->bench_init()) << (c.size ? c.size : "(unset)");
            EXPECT_EQ(requests, std::vector<uint32_t>{c.request}) << (c.size ? c.size : "(unset)");
            EXPECT_NE(std::string(bench->bench_title)
                          .find(std::string("(") + c.blocks + " kilobyte blocks)"),
                      std::string::npos)
                << bench->bench_title;
            EXPECT_EQ(bench->bench_term(), c.kilobytes);
            EXPECT_EQ(console, "");
        }
    }
}

TEST(MemTests, SweepSizeTakesThePlaceOfTheSizeSetting) {
    // Each size counts kilobytes, also from 512 up, and BMK_MEM_SIZE is not read at all.
    for (uint32_t kb : {1u, 3u, 511u, 512u, 600u, 32768u}) {
        for (bench_struct* bench : {&mem_read_benchmark, &mem_write_benchmark}) {
            Fresh fresh("8", "1");
            sweep_kilobytes = kb;
            ASSERT_TRUE(bench->bench_init()) << kb;
            sweep_kilobytes = 0;
            EXPECT_EQ(requests, std::vector<uint32_t>{kb * 1024 + 2048}) << kb;
            EXPECT_NE(std::string(bench->bench_title)
                          .find("(" + std::to_string(kb) + " kilobyte blocks)"),
                      std::string::npos)
                << bench->bench_title;
            EXPECT_EQ(bench->bench_term(), (double)kb);
        }
    }
}

TEST(MemTests, AreaLimitIsTheLargestRequestLessTheSlackInWholeKilobytes) {
    const uint32_t cases[][2] = {{0, 0},
                                 {2047, 0},
                                 {3071, 0},
                                 {3072, 1},
                                 {0xFFFF0, 1021},
                                 {616448, 600},
                                 {UINT32_MAX, 4194301}};
    for (const auto& c : cases) EXPECT_EQ(mem_area_limit(c[0]), c[1]) << c[0];
}

TEST(MemTests, BandwidthSettingPicksTitleWordAndOverheadLoop) {
    struct Case {
        const char* value;
        bool bandwidth;
    } cases[] = {{"1", true},
                 {"0", false},
                 {"7", true},
                 {"4294967296", true},
                 {"x", PF_MEM_BANDWIDTH_DEFAULT != 0},
                 {nullptr, PF_MEM_BANDWIDTH_DEFAULT != 0}};
    for (const Case& c : cases) {
        Fresh fresh(nullptr, c.value);
        ASSERT_TRUE(mem_read_init());
        EXPECT_STREQ(mem_read_benchmark.bench_title,
                     c.bandwidth ? "Test of RAM memory read bandwidth (64 kilobyte blocks)"
                                 : "Test of RAM memory read throughput (64 kilobyte blocks)");
        EXPECT_EQ(mem_read_benchmark.bench_null,
                  c.bandwidth ? mem_read_bandwidth : mem_read_throughput);
        mem_read_term();
        ASSERT_TRUE(mem_write_init());
        EXPECT_STREQ(mem_write_benchmark.bench_title,
                     c.bandwidth ? "Test of RAM memory write bandwidth (64 kilobyte blocks)"
                                 : "Test of RAM memory write throughput (64 kilobyte blocks)");
        EXPECT_EQ(mem_write_benchmark.bench_null,
                  c.bandwidth ? mem_write_bandwidth : mem_write_throughput);
        mem_write_term();
    }
}

TEST(MemTests, LongestTitlesFitTheirBuffers) {
    Fresh fresh("4294967295", "0");
    refuse_allocation = true;
    EXPECT_FALSE(mem_read_init());
    EXPECT_STREQ(mem_read_benchmark.bench_title,
                 "Test of RAM memory read throughput (4194303 kilobyte blocks)");
    EXPECT_EQ(strlen(mem_read_benchmark.bench_title), 60u);
    EXPECT_FALSE(mem_write_init());
    EXPECT_EQ(strlen(mem_write_benchmark.bench_title), 61u);
}

TEST(MemTests, AreaStartsOneBlockIntoTheAllocationOn16Bytes) {
    Fresh fresh("2", nullptr);
    far_ptr area = nullptr;
    block_count iter = 0;
    far_ptr alloc = nullptr;
    const uint32_t size = mem_size_setting(&iter);
    ASSERT_TRUE(mem_allocate(size, iter, &alloc, &area));
    EXPECT_EQ(alloc, last_block + heap_offset);
    EXPECT_EQ((uintptr_t)area % 16, 0u);
    EXPECT_EQ(area - alloc, 1020);                                 // 1020 into the allocation...
    EXPECT_EQ((alloc + size + AREA_SLACK) - (area + size), 1028);  // ...and 1028 behind the area
    mem_release(alloc);
}

// The width the settings chose, for one test: the 32-bit entry again at its end.
struct Width {
    explicit Width(unsigned bits) {
        for (int i = 0; i < access_width_count; i++) {
            if (access_widths[i].bits == bits) access_width_chosen = &access_widths[i];
        }
    }
    ~Width() { access_width_chosen = &access_widths[0]; }
};

// At a width above 32 the area backs off to a 64-byte boundary, still a block and more from
// either end of the allocation, wherever in a 64-byte line the allocation starts; at 32 it stays
// where the classic layout puts it (above).
TEST(MemTests, AreaOfAWiderWidthStartsOn64BytesInsideTheAllocation) {
    for (uintptr_t offset : {4u, 20u, 36u, 52u}) {
        Width wide(64);
        Fresh fresh("2", nullptr);
        heap_offset = offset;
        far_ptr area = nullptr, alloc = nullptr;
        block_count iter = 0;
        const uint32_t size = mem_size_setting(&iter);
        ASSERT_TRUE(mem_allocate(size, iter, &alloc, &area));
        EXPECT_EQ((uintptr_t)area % 64, 0u) << offset;
        EXPECT_GE(area - alloc, BLOCK_BYTES - 64) << offset;
        EXPECT_GE((alloc + size + AREA_SLACK) - (area + size), BLOCK_BYTES) << offset;
        mem_release(alloc);
        heap_offset = 4;
    }
}

// The width decides each loop's walk and the titles' part after the size.
TEST(MemTests, TheChosenWidthRunsItsWalksAndNamesItselfInTheTitles) {
    for (int i = 0; i < access_width_count; i++) {
        const access_width& width = access_widths[i];
        Width chosen(width.bits);
        Fresh fresh("4294967295", width.lea != nullptr ? "1" : "0");
        refuse_allocation = true;  // the longest titles; the loops need no area here
        const std::string extras =
            width.bits == 32 ? "" : ", " + std::to_string(width.bits) + "-bit accesses";
        const std::string loop = width.lea != nullptr ? "bandwidth" : "throughput";
        EXPECT_FALSE(mem_read_init());
        EXPECT_EQ(mem_read_benchmark.bench_title,
                  "Test of RAM memory read " + loop + " (4194303 kilobyte blocks" + extras + ")");
        EXPECT_FALSE(mem_write_init());
        EXPECT_EQ(mem_write_benchmark.bench_title,
                  "Test of RAM memory write " + loop + " (4194303 kilobyte blocks" + extras + ")");
    }
}

TEST(MemTests, AllocationFailureIsReportedByEachTestInTurn) {
    Fresh fresh("614400", nullptr);
    refuse_allocation = true;
    EXPECT_FALSE(mem_read_init());
    EXPECT_FALSE(mem_write_init());
    EXPECT_EQ(console,
              "Unable to allocate 614400 bytes of memory.\n"
              "Unable to allocate 614400 bytes of memory.\n");
    EXPECT_EQ(requests, (std::vector<uint32_t>{616448, 616448}));
}

TEST(MemTests, RequestThatWrapsPast32BitsIsRefused) {
    // 4194303 and 4194302 kilobytes: size + 2048 wraps to 1024 and to 0 bytes, far too small
    // for the blocks.
    const char* const cases[][2] = {{"4294967295", "4294966272"}, {"4294966271", "4294965248"}};
    for (const auto& c : cases) {
        Fresh fresh(c[0], nullptr);
        EXPECT_FALSE(mem_read_init());
        EXPECT_EQ(console, std::string("Unable to allocate ") + c[1] + " bytes of memory.\n");
        EXPECT_TRUE(requests.empty());
    }

    // The largest size that does not wrap is asked for as it stands.
    Fresh largest("4294965247", nullptr);
    refuse_allocation = true;
    EXPECT_FALSE(mem_read_init());
    EXPECT_EQ(requests, std::vector<uint32_t>{4294967295u - 1023u});
    EXPECT_EQ(console, "Unable to allocate 4294964224 bytes of memory.\n");
}

// A walk that stands for one tick per block and pass, so that the loops can be watched exactly.
struct Call {
    far_ptr area;
    block_count blocks;
    int32_t passes;
    bool operator==(const Call& o) const {
        return area == o.area && blocks == o.blocks && passes == o.passes;
    }
};
std::vector<Call> calls;
int32_t ticks_at_last_start;
void ticking_walk(far_ptr area, block_count blocks, int32_t passes) {
    calls.push_back({area, blocks, passes});
    ticks_at_last_start = read_ticks();
    ticks.ticks_long = ticks.ticks_long + blocks * passes;
}

// The test's own iteration limit, read by the Linux layer for each measuring loop.
struct IterLimit {
    explicit IterLimit(const char* value) { setenv("KESTREL_TEST_ITER_LIMIT", value, 1); }
    ~IterLimit() { unsetenv("KESTREL_TEST_ITER_LIMIT"); }
};

TEST(MemLoops, MeasuringLoopRunsWhileBelowTheFinishingCount) {
    struct Case {
        int32_t start;
        int32_t ticks_to_run;
        int32_t iterations;
    } cases[] = {{100, 3, 3},
                 {100, 1, 1},
                 {100, 0, 0},
                 {100, -2, 0},
                 {0x7FFFFFF0, 0x20, 0x20}};  // the end lies past 2^31 ticks
    for (const Case& c : cases) {
        ticks.ticks_long = c.start - 1;  // WAIT_CLOCK's edge brings it to start
        calls.clear();
        int32_t ticks_run = c.ticks_to_run;
        const int32_t done = mem_run_ticks_by(ticking_walk, nullptr, 1, 1, &ticks_run);
        EXPECT_EQ(done, c.iterations) << c.start << " + " << c.ticks_to_run;
        EXPECT_EQ((int32_t)calls.size(), c.iterations);
        EXPECT_EQ(ticks_run, c.ticks_to_run) << "a loop that ran its time hands back its ticks";
        if (c.iterations > 0) {
            EXPECT_EQ(read_ticks(), (int32_t)((uint32_t)c.start + (uint32_t)c.ticks_to_run));
            EXPECT_LT((int32_t)((uint32_t)ticks_at_last_start - (uint32_t)c.start), c.ticks_to_run);
        }
    }
}

// With the limit lowered, the loop stops at it and hands back the whole ticks it ran; when the
// finishing count comes with the limit, or first, the ticks are ticks_to_run as at any end. A
// call of several passes counts each, and the one that meets the limit makes only what it
// allows.
TEST(MemLoops, MeasuringLoopEndsAtItsIterationLimitWithTheTicksItRan) {
    struct Case {
        const char* limit;
        int32_t start;
        int32_t ticks_to_run;
        block_count blocks;  // each block of a pass takes one tick
        int32_t per_call;
        int32_t iterations;
        int32_t ticks_run;
        std::vector<int32_t> passes;  // of each call
    } cases[] = {
        {"2", 100, 10, 1, 1, 2, 2, {1, 1}},              // the limit first
        {"1", 100, 10, 4, 1, 1, 4, {1}},                 // one iteration of four ticks
        {"3", 0x7FFFFFFE, 0x20, 2, 1, 3, 6, {1, 1, 1}},  // ends past 2^31 ticks
        {"3", 100, 3, 1, 1, 3, 3, {1, 1, 1}},    // the limit on the iteration that reaches the end
        {"3", 100, 10, 4, 1, 3, 10, {1, 1, 1}},  // ... and runs two ticks past it, not counted
        {"5", 100, 3, 1, 1, 3, 3, {1, 1, 1}},    // the end first
        {"1", 100, 0, 1, 1, 0, 0, {}},           // no time: no iteration, whatever the limit
        {"0", 100, 5, 1, 1, 5, 5, {1, 1, 1, 1, 1}},  // not a limit: the full range
        {"x", 100, 5, 1, 1, 5, 5, {1, 1, 1, 1, 1}},
        {"7", 100, 100, 1, 3, 7, 7, {3, 3, 1}},  // the last call makes what the limit leaves
        {"6", 100, 100, 1, 3, 6, 6, {3, 3}},     // ... or a whole call's
        {"0", 100, 7, 1, 3, 9, 7, {3, 3, 3}},    // the end first: whole calls, 2 passes past it
        {"0", 100, 6, 2, 4, 4, 6, {4}},          // one call runs past the end: 8 ticks of 6
    };
    for (const Case& c : cases) {
        IterLimit limit(c.limit);
        ticks.ticks_long = c.start - 1;
        calls.clear();
        int32_t ticks_run = c.ticks_to_run;
        const int32_t done =
            mem_run_ticks_by(ticking_walk, nullptr, c.blocks, c.per_call, &ticks_run);
        const std::string what =
            std::string("limit ") + c.limit + ", " + std::to_string(c.ticks_to_run) + " ticks of " +
            std::to_string(c.blocks) + " blocks, " + std::to_string(c.per_call) + " passes a call";
        EXPECT_EQ(done, c.iterations) << what;
        EXPECT_EQ(ticks_run, c.ticks_run) << what;
        std::vector<int32_t> passes;
        for (const Call& call : calls) passes.push_back(call.passes);
        EXPECT_EQ(passes, c.passes) << what;
    }
}

TEST(MemLoops, OverheadLoopRunsExactlyItsCountAndReturnsTicksElapsed) {
    struct Case {
        int32_t times;
        int32_t per_call;
        std::vector<int32_t> passes;  // of each call
    } cases[] = {
        {0, 1, {}},
        {-5, 1, {}},
        {1, 1, {1}},
        {7, 1, {1, 1, 1, 1, 1, 1, 1}},
        {7, 3, {3, 3, 1}},
        {6, 3, {3, 3}},
        {2, 5, {2}},
        {-1, 5, {}},
        {2147483647, 1073741824, {1073741824, 1073741823}},
    };
    for (const Case& c : cases) {
        ticks.ticks_long = 41;
        calls.clear();
        const int32_t elapsed =
            mem_run_times_by(ticking_walk, nullptr, c.times > 1000 ? 0 : 2, c.per_call, c.times);
        std::vector<int32_t> passes;
        for (const Call& call : calls) passes.push_back(call.passes);
        EXPECT_EQ(passes, c.passes) << c.times << " in calls of " << c.per_call;
        if (c.times <= 1000) {
            EXPECT_EQ(elapsed, c.times > 0 ? c.times * 2 : 0) << c.times;
        }
    }
}

TEST(MemLoops, EachCallWalksTheWholeAreaWithThePassesOfTheWalksInUse) {
    unsigned char area[4 * BLOCK_BYTES];
    for (block_count blocks : {4, 0, -1}) {
        calls.clear();
        mem_run_times_by(ticking_walk, area, blocks, 2, 3);
        EXPECT_EQ(calls, (std::vector<Call>{{area, blocks, 2}, {area, blocks, 1}})) << blocks;
    }
    // The loops the tests run take the passes per call of the walks prepared for the area.
    walks_release();
    calls.clear();
    ticks.ticks_long = -1;
    int32_t ticks_run = 8;
    EXPECT_EQ(mem_run_ticks(ticking_walk, area, 4, &ticks_run), 2);
    EXPECT_EQ(calls, (std::vector<Call>{{area, 4, 1}, {area, 4, 1}}));
    walks_prepare(1);
    EXPECT_EQ(walks_in_use().passes_per_call,
              walk_passes_per_call(1, width_in_use().bits, timer_divisor_of(tick_scale)));
    EXPECT_GT(walks_in_use().passes_per_call, 1);
    calls.clear();
    EXPECT_EQ(mem_run_times(ticking_walk, area, 1, 3), 3);
    EXPECT_EQ(calls, (std::vector<Call>{{area, 1, 3}}));
    walks_release();
}

// An area that the core's caches hold gets walks written for it, in memory of their own that each
// release gives back; where the system refuses that memory, the table's walks serve, with the
// same passes a call, and standard error says so once in the run.
TEST(AreaWalks, AreWrittenForACachedAreaAndAreTheTablesWhereCodeMemoryIsRefused) {
    walks_release();
    said.clear();
    const access_width& table = access_widths[0];
    // A processor without a writer (AArch64) walks every area as built and asks for no memory.
    const int written = walk_writer_present ? 1 : 0;
    walks_prepare(4);
    EXPECT_EQ(walks_in_use().load != table.load, walk_writer_present);
    EXPECT_EQ(walks_in_use().empty != table.empty, walk_writer_present);
    EXPECT_EQ(code_mappings, written);
    walks_prepare(2);  // in place of the first
    EXPECT_EQ(code_mappings, written);
    walks_release();
    EXPECT_EQ(code_mappings, 0);
    EXPECT_EQ(walks_in_use().load, table.load);
    EXPECT_EQ(walks_in_use().passes_per_call, 1);

    refuse_code = true;
    for (block_count blocks : {4, 8}) {
        walks_prepare(blocks);
        EXPECT_EQ(walks_in_use().load, table.load);
        EXPECT_EQ(walks_in_use().store, table.store);
        EXPECT_EQ(walks_in_use().lea, table.lea);
        EXPECT_EQ(walks_in_use().empty, table.empty);
        EXPECT_EQ(walks_in_use().passes_per_call,
                  walk_passes_per_call(blocks, 32, timer_divisor_of(tick_scale)));
    }
    refuse_code = false;
    walks_release();
    EXPECT_EQ(said, walk_writer_present
                        ? "kestrel: no memory for code: small areas carry more of the loop's "
                          "own cost.\n"
                        : "");
    EXPECT_EQ(code_mappings, 0);
}

// One call's passes: as many whole passes as a hundredth of the tick holds at one access a
// nanosecond, never fewer than one. 54.9 ms at scale 1 (divisor 65536): 549,254 accesses; 2.75
// ms at 20 (3276): 27,456; 1.68 us at 32768 (2): 16.
TEST(WalkPlan, PassesPerCallFillAHundredthOfTheTick) {
    struct Case {
        int32_t blocks;
        uint16_t bits;
        uint16_t scale;
        int32_t passes;
    } cases[] = {
        {1, 32, 20, 107},                          // 256 accesses a pass
        {1, 512, 20, 1716},                        // 16
        {1, 64, 20, 214},                          // 128
        {1, 128, 20, 429},                         // 64
        {1, 256, 20, 858},                         // 32
        {48, 256, 20, 17},                         // 1536
        {3, 32, 20, 35},                           // not a power of two
        {16, 32, 20, 6},                           // 4096
        {16, 512, 20, 107},                        // 256
        {64, 512, 20, 26},                         // 1024
        {108, 32, 20, 1},                          // a pass longer than the hundredth: one a call
        {107, 32, 20, 1},                          // 27,392 of 27,456: one
        {256, 512, 1, 134},                        // 4096 of 549,254
        {65536, 32, 1, 1},                         // RAM: one
        {1, 512, 32768, 1},                        // 16 of 16
        {1, 128, 32768, 1},                        // 64 of 16: still one
        {1, 32, 1000, 2},                          // divisor 65: 544 accesses
        {0, 32, 20, 1},                            // no block: one a call, as ever
        {-5, 512, 20, 1},   {4194303, 512, 1, 1},  // the largest area
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk_passes_per_call(c.blocks, c.bits, timer_divisor_of(c.scale)), c.passes)
            << c.blocks << " KB at " << c.bits << " bits, scale " << c.scale;
    }
    EXPECT_EQ(walk_call_accesses(65536), 549254u);
    EXPECT_EQ(walk_call_accesses(3276), 27456u);
    EXPECT_EQ(walk_call_accesses(2), 16u);
    EXPECT_EQ(timer_divisor_of(1), 65536u);
    EXPECT_EQ(timer_divisor_of(20), 3276u);
    EXPECT_EQ(timer_divisor_of(32768), 2u);
}

// The written lines: whole passes for a pass of up to 1024 accesses (a power of two of them, the
// fewest that reach 1024), blocks (1024 accesses) for a longer pass, the walk as built for an
// area larger than the core's own caches or with no block.
TEST(WalkPlan, LinesHoldWholePassesOrBlocksOf1024AccessesInTheCoresOwnCaches) {
    struct Case {
        int32_t blocks;
        uint16_t bits;
        uint32_t private_kb;
        walk_unit unit;
        uint16_t line_units;
    } cases[] = {
        {1, 32, 1024, WALK_UNIT_PASS, 4},    // 256 accesses: 4 passes
        {1, 512, 1024, WALK_UNIT_PASS, 64},  // 16: 64 passes
        {3, 32, 1024, WALK_UNIT_PASS, 2},    // 768: 2 (1536)
        {4, 32, 1024, WALK_UNIT_PASS, 1},    // 1024: one pass a line
        {5, 32, 1024, WALK_UNIT_BLOCK, 4},   // 1280: 4 blocks
        {16, 32, 1024, WALK_UNIT_BLOCK, 4},
        {16, 64, 1024, WALK_UNIT_BLOCK, 8},
        {16, 128, 1024, WALK_UNIT_PASS, 1},    // 1024
        {16, 256, 1024, WALK_UNIT_PASS, 2},    // 512
        {16, 512, 1024, WALK_UNIT_PASS, 4},    // 256
        {63, 512, 1024, WALK_UNIT_PASS, 2},    // 1008: 2 (2016)
        {65, 512, 1024, WALK_UNIT_BLOCK, 64},  // 1040: 64 blocks
        {256, 512, 1024, WALK_UNIT_BLOCK, 64},
        {1024, 32, 1024, WALK_UNIT_BLOCK, 4},  // as large as the caches
        {1025, 32, 1024, WALK_AS_BUILT, 0},    // larger
        {512, 64, 256, WALK_AS_BUILT, 0},
        {65536, 512, 1024, WALK_AS_BUILT, 0},
        {0, 32, 1024, WALK_AS_BUILT, 0},
        {-1, 32, 1024, WALK_AS_BUILT, 0},
    };
    for (const Case& c : cases) {
        const walk_plan plan = plan_walk(c.blocks, c.bits, c.private_kb);
        EXPECT_EQ(plan.unit, c.unit) << c.blocks << " KB at " << c.bits << " bits";
        EXPECT_EQ(plan.line_units, c.line_units) << c.blocks << " KB at " << c.bits << " bits";
    }
}

TEST(WalkPlan, CoresOwnCachesAreThoseSharedNoMoreThanItsFirstLevel) {
    const std::vector<pf_cache> zen = {{1, PF_CACHE_DATA, 1, 48},
                                       {1, PF_CACHE_OTHER, 1, 32},
                                       {2, PF_CACHE_UNIFIED, 1, 1024},
                                       {3, PF_CACHE_UNIFIED, 15, 32768}};
    const std::vector<pf_cache> smt = {{1, PF_CACHE_DATA, 2, 32},
                                       {1, PF_CACHE_OTHER, 2, 32},
                                       {2, PF_CACHE_UNIFIED, 2, 2048},
                                       {3, PF_CACHE_UNIFIED, 24, 36864}};
    // A last level shared by all: the first level's alone is the core's.
    const std::vector<pf_cache> two = {{1, PF_CACHE_DATA, 1, 64}, {2, PF_CACHE_UNIFIED, 8, 4096}};
    // The system says nothing of sharing, or nothing at all.
    const std::vector<pf_cache> silent = {{1, PF_CACHE_DATA, 0, 48},
                                          {2, PF_CACHE_UNIFIED, 0, 1024}};
    EXPECT_EQ(private_cache_kilobytes(zen.data(), (int)zen.size()), 1024u);
    EXPECT_EQ(private_cache_kilobytes(smt.data(), (int)smt.size()), 2048u);
    EXPECT_EQ(private_cache_kilobytes(two.data(), (int)two.size()), 64u);
    EXPECT_EQ(private_cache_kilobytes(silent.data(), (int)silent.size()), 256u);
    EXPECT_EQ(private_cache_kilobytes(nullptr, 0), 256u);
}

}  // namespace
