// The walks over the test area run on real memory from the Linux layer, at every width this
// machine offers, as built and as written at run time for an area: which blocks each one
// touches, what it writes, how many passes it makes, and what the allocation gives.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "area_walks.h"
#include "blocks.h"
#include "platform.h"
#include "walk_writer.h"

namespace {

// This processor's widths that it and its kernel offer: the others can't run here.
std::vector<const access_width*> offered_widths() {
    std::vector<const access_width*> offered;
    for (int i = 0; i < access_width_count; i++) {
        if (pf_feature_missing(access_widths[i].needs) == nullptr)
            offered.push_back(&access_widths[i]);
    }
    return offered;
}

// The width the settings chose, for one test, and the table's walks again at its end.
struct Width {
    explicit Width(const access_width* width) { access_width_chosen = width; }
    ~Width() {
        walks_release();
        access_width_chosen = &access_widths[0];
    }
};

// One set of walks to check: the table's, or those prepared for an area of its blocks.
struct WalkSet {
    std::string what;
    block_count blocks;  // the area they are for; the table's take any
    block_routine* load;
    block_routine* store;
    block_routine* lea;
    block_routine* empty;
};

// Block counts around every line a walk may run: one block, the written lines of whole passes
// (1, 3 and 16 KB), of blocks, some that are no whole number of them, and an area beyond the
// caches of a core (as built).
const block_count kAreas[] = {1, 2, 3, 4, 5, 16, 17, 63, 65, 130, 1100};

// For a width, the table's walks over each area, then the walks prepared for it (written at
// run time here, the table's where an area is larger than the core's caches), each set run with
// fn while it is in use.
template <typename Fn>
void for_each_walk_set(const access_width& width, Fn fn) {
    Width chosen(&width);
    for (block_count blocks : kAreas) {
        fn(WalkSet{"as built", blocks, width.load, width.store, width.lea, width.empty});
        walks_prepare(blocks);
        const area_walks& w = walks_in_use();
        fn(WalkSet{"prepared", blocks, w.load, w.store, w.lea, w.empty});
        walks_release();
    }
}

std::string trace(const access_width& width, const WalkSet& set, int32_t passes) {
    return std::to_string(width.bits) + " bits, " + set.what + ", " + std::to_string(set.blocks) +
           " blocks, " + std::to_string(passes) + " passes";
}

// Blocks filled with a pattern, one of them before the walked ones and one after, on a 64-byte
// boundary as the program's area is at the wider widths.
struct Blocks {
    Blocks(block_count walked, uint8_t canary)
        : bytes((size_t)(walked > 0 ? walked + 2 : 2) * BLOCK_BYTES),
          data((unsigned char*)aligned_alloc(64, bytes)) {
        memset(data, canary, bytes);
    }
    ~Blocks() { free(data); }
    far_ptr first_walked() { return data + BLOCK_BYTES; }
    size_t bytes;
    unsigned char* data;
};

TEST(Walks, StoreWritesEveryByteOfItsBlocksAndNothingElse) {
    for (const access_width* width : offered_widths()) {
        const size_t access = width->bits / 8;
        for_each_walk_set(*width, [&](const WalkSet& set) {
            for (int32_t passes : {1, 3}) {
                SCOPED_TRACE(trace(*width, set, passes));
                bool changed = false;
                for (int canary : {0xA5, 0x5A}) {
                    Blocks area(set.blocks, (uint8_t)canary);
                    // The memset may have left the canary in the very register that the stores
                    // write (AArch64's does, in q0): a load walk over other bytes fills it first.
                    Blocks other(1, (uint8_t)~canary);
                    width->load(other.first_walked(), 1, 1);
                    set.store(area.first_walked(), set.blocks, passes);
                    const size_t first = BLOCK_BYTES,
                                 end = first + BLOCK_BYTES * (size_t)set.blocks;
                    for (size_t i = 0; i < first; i++)
                        ASSERT_EQ(area.data[i], canary) << "before, " << i;
                    for (size_t i = end; i < area.bytes; i++)
                        ASSERT_EQ(area.data[i], canary) << "after, " << i;
                    // All the stores write the one register: every access holds what the first
                    // does.
                    for (size_t i = first; i < end; i += access)
                        ASSERT_EQ(memcmp(area.data + i, area.data + first, access), 0)
                            << "byte " << i;
                    for (size_t i = first; i < first + access; i++)
                        changed = changed || area.data[i] != canary;
                }
                EXPECT_TRUE(changed) << "whatever the register held, one pattern differs";
            }
        });
    }
}

TEST(Walks, LoadsTwinsEmptyBodyAndNoBlocksOrPassesWriteNothing) {
    for (const access_width* width : offered_widths()) {
        for_each_walk_set(*width, [&](const WalkSet& set) {
            struct Case {
                block_routine* walk;
                block_count blocks;
                int32_t passes;
            } cases[] = {{set.load, set.blocks, 2},  {set.lea, set.blocks, 2},
                         {set.empty, set.blocks, 2}, {width->store, 0, 1},
                         {width->store, -1, 1},      {set.store, set.blocks, 0},
                         {set.store, set.blocks, -1}};
            for (const Case& c : cases) {
                if (c.walk == nullptr) continue;  // no twins at this width
                SCOPED_TRACE(trace(*width, set, c.passes));
                Blocks area(c.blocks, 0xC3);
                c.walk(area.first_walked(), c.blocks, c.passes);
                for (size_t i = 0; i < area.bytes; i++)
                    ASSERT_EQ(area.data[i], 0xC3) << c.blocks << " blocks, byte " << i;
            }
        });
    }
}

// An area that begins where an inaccessible page ends, and one that ends where such a page
// begins: a walk that went one byte before or after its blocks would fault. The twins and the
// empty body may not touch memory at all.
TEST(Walks, EachTouchesOnlyItsOwnBlocks) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    for (const access_width* width : offered_widths()) {
        for_each_walk_set(*width, [&](const WalkSet& set) {
            SCOPED_TRACE(trace(*width, set, 3));
            const size_t area_bytes = (size_t)set.blocks * BLOCK_BYTES;
            const size_t span = (area_bytes + page - 1) / page * page;
            unsigned char* map = (unsigned char*)mmap(nullptr, span + 2 * page, PROT_NONE,
                                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            ASSERT_NE(map, MAP_FAILED);
            ASSERT_EQ(mprotect(map + page, span, PROT_READ | PROT_WRITE), 0);
            for (unsigned char* area : {map + page, map + page + span - area_bytes}) {
                set.load(area, set.blocks, 3);
                set.store(area, set.blocks, 3);
            }
            if (set.lea != nullptr) set.lea(map, set.blocks, 3);
            set.empty(map, set.blocks, 3);
            ASSERT_EQ(munmap(map, span + 2 * page), 0);
        });
    }
}

#if defined(__x86_64__)
extern "C" void count_walk32(far_ptr area, block_count blocks, int32_t passes);

// Code written for a plan into memory of its own, sealed, and given back at the end.
struct Written {
    Written(block_routine* walk, uint16_t bits, walk_plan plan, block_count blocks)
        : bytes((uint32_t)walk_code_bytes(walk, bits, plan, blocks)), code(pf_code_alloc(bytes)) {
        if (code == nullptr) return;
        written = write_walk(code, bytes, walk, bits, plan, blocks);
        sealed = pf_code_seal(code, bytes) != 0;
    }
    ~Written() { pf_code_free(code, bytes); }
    block_routine* routine() const {
        return reinterpret_cast<block_routine*>(reinterpret_cast<uintptr_t>(code));
    }
    uint32_t bytes;
    far_ptr code;
    size_t written = 0;
    bool sealed = false;
};

// Every pass of a call covers each word of the area once, whatever the line (whole passes,
// blocks, one block) and wherever the count of units makes the first line start: after P passes
// each word of the area holds P, and the blocks either side none.
TEST(WrittenWalks, EveryPassCoversEachWordOnceWhereverTheLineIsEntered) {
    const walk_plan lines[] = {{WALK_UNIT_BLOCK, 1}, {WALK_UNIT_BLOCK, 4}, {WALK_UNIT_BLOCK, 64}};
    for (block_count blocks : {1, 2, 3, 4, 5, 7, 16, 17, 63, 64, 65, 130}) {
        std::vector<walk_plan> plans(std::begin(lines), std::end(lines));
        plans.push_back(plan_walk(blocks, 32, 1024));
        if (blocks <= 4) plans.push_back({WALK_UNIT_PASS, (uint16_t)(blocks == 3 ? 2 : 1)});
        for (walk_plan plan : plans) {
            Written w(count_walk32, 32, plan, blocks);
            ASSERT_NE(w.code, nullptr);
            ASSERT_EQ(w.written, (size_t)w.bytes);
            ASSERT_TRUE(w.sealed);
            for (int32_t passes : {1, 2, 3, 5, 7, 64, 65}) {
                SCOPED_TRACE(std::to_string(blocks) + " blocks, " +
                             (plan.unit == WALK_UNIT_PASS ? "passes" : "blocks") + " of " +
                             std::to_string(plan.line_units) + " a line, " +
                             std::to_string(passes) + " passes");
                Blocks area(blocks, 0);
                w.routine()(area.first_walked(), blocks, passes);
                const uint32_t* words = (const uint32_t*)area.data;
                const size_t first = BLOCK_BYTES / 4, end = first + (size_t)blocks * 256;
                for (size_t i = 0; i < area.bytes / 4; i++) {
                    const uint32_t want = i >= first && i < end ? (uint32_t)passes : 0u;
                    ASSERT_EQ(words[i], want) << "word " << i;
                }
            }
        }
    }
}

// A line of one block, written from the templates, is the walk as built, byte for byte: the
// head, the tail and their fields are the ones the assembler made. Only the end of the padding
// before the line differs: the walk as built keeps the lines' instruction there. At 512 bits
// the walk's own accesses take an 8-bit displacement and the lines' a 32-bit one, so the frames
// differ in their fields as well (WrittenCode holds those).
TEST(WrittenWalks, OneBlockALineIsTheWalkAsBuilt) {
    // The line starts 128 bytes in; the walk as built keeps the lines' instruction in the 16
    // bytes before it, where the written walk pads on with int3 as both do after the head.
    const size_t head = 128 - 16, top = 128;
    for (int i = 0; i < access_width_count; i++) {
        const access_width& width = access_widths[i];
        if (width.bits == 512) continue;
        for (block_routine* walk : {width.load, width.store, width.lea, width.empty}) {
            if (walk == nullptr) continue;
            SCOPED_TRACE(std::to_string(width.bits) + " bits");
            const unsigned char* built = reinterpret_cast<const unsigned char*>(walk);
            const size_t bytes = built_walk_bytes(walk, width.bits);
            std::vector<unsigned char> out(bytes + 64, 0);
            ASSERT_EQ(write_walk(out.data(), out.size(), walk, width.bits, {WALK_UNIT_BLOCK, 1}, 9),
                      bytes);
            EXPECT_EQ(memcmp(out.data(), built, head), 0) << "the head and its padding";
            EXPECT_EQ(memcmp(out.data() + top, built + top, bytes - top), 0) << "line and tail";
            EXPECT_EQ(write_walk(out.data(), bytes - 1, walk, width.bits, {WALK_UNIT_BLOCK, 1}, 9),
                      0u)
                << "no room";
        }
    }
}
#endif

TEST(FarMemory, EveryPageHasRamOfItsOwnBeforeAnyTest) {
    const uint32_t bytes = 8u << 20;
    far_ptr block = pf_far_alloc(bytes);
    ASSERT_NE(block, nullptr);
    const long page = sysconf(_SC_PAGESIZE);
    unsigned char* first = block - ((uintptr_t)block % page);
    const size_t span = (size_t)(block + bytes - first);
    std::vector<unsigned char> resident((span + page - 1) / page);
    ASSERT_EQ(mincore(first, span, resident.data()), 0);
    for (size_t i = 0; i < resident.size(); i++) ASSERT_TRUE(resident[i] & 1) << "page " << i;
    block[bytes - 1] = 1;  // the whole request is there to use
    pf_far_free(block);
    EXPECT_EQ(pf_far_alloc(0), nullptr);
}

// The permissions /proc/self/maps gives the mapping that holds at, as "rw-p".
std::string permissions_of(const void* at) {
    FILE* maps = fopen("/proc/self/maps", "r");
    if (maps == nullptr) return "";
    char line[512];
    std::string found;
    while (fgets(line, sizeof line, maps) != nullptr) {
        unsigned long from = 0, to = 0;
        char perms[8] = "";
        if (sscanf(line, "%lx-%lx %7s", &from, &to, perms) == 3 && (uintptr_t)at >= from &&
            (uintptr_t)at < to)
            found = perms;
    }
    fclose(maps);
    return found;
}

// Code memory is writable until sealed, then executable and no longer writable: never both.
TEST(CodeMemory, IsWritableUntilSealedThenExecutableAlone) {
    const uint32_t bytes = 8192;
    far_ptr code = pf_code_alloc(bytes);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(permissions_of(code), "rw-p");
#if defined(__x86_64__)
    code[0] = 0xC3;  // ret
#else
    const uint32_t ret = 0xD65F03C0;
    memcpy(code, &ret, sizeof ret);
#endif
    ASSERT_NE(pf_code_seal(code, bytes), 0);
    EXPECT_EQ(permissions_of(code), "r-xp");
    EXPECT_EQ(permissions_of(code + bytes - 1), "r-xp");
    reinterpret_cast<void (*)(void)>(reinterpret_cast<uintptr_t>(code))();
    pf_code_free(code, bytes);
    EXPECT_EQ(permissions_of(code), "");
    EXPECT_EQ(pf_code_alloc(0), nullptr);
}

}  // namespace
