// The walks over the test area run on real memory from the Linux layer, at every width this
// machine offers: which blocks each one touches, what it writes, and what the allocation gives.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blocks.h"
#include "platform.h"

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

// The blocks of one trip of a width's loop: 512 accesses.
block_count trip_blocks(const access_width& width) {
    return (block_count)(512 * (width.bits / 8) / BLOCK_BYTES);
}

// Block counts around the trip: the entry into the first trip at every kind of place.
std::vector<block_count> counts_around_trip(const access_width& width) {
    const block_count trip = trip_blocks(width);
    std::vector<block_count> counts = {1, trip - 1, trip, trip + 1, 2 * trip + 1};
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    counts.erase(std::remove(counts.begin(), counts.end(), 0), counts.end());
    return counts;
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
        for (block_count blocks : counts_around_trip(*width)) {
            SCOPED_TRACE(std::to_string(width->bits) + " bits, " + std::to_string(blocks) +
                         " blocks");
            bool changed = false;
            for (int canary : {0xA5, 0x5A}) {
                Blocks area(blocks, (uint8_t)canary);
                // The memset may have left the canary in the very register that the stores
                // write (AArch64's does, in q0): a load walk over other bytes fills it first.
                Blocks other(1, (uint8_t)~canary);
                width->load(other.first_walked(), 1);
                width->store(area.first_walked(), blocks);
                const size_t first = BLOCK_BYTES, end = first + BLOCK_BYTES * (size_t)blocks;
                for (size_t i = 0; i < first; i++)
                    ASSERT_EQ(area.data[i], canary) << "before, " << i;
                for (size_t i = end; i < area.bytes; i++)
                    ASSERT_EQ(area.data[i], canary) << "after, " << i;
                // All the stores write the one register: every access holds what the first does.
                for (size_t i = first; i < end; i += access)
                    ASSERT_EQ(memcmp(area.data + i, area.data + first, access), 0) << "byte " << i;
                for (size_t i = first; i < first + access; i++)
                    changed = changed || area.data[i] != canary;
            }
            EXPECT_TRUE(changed) << "whatever the register held, one of the two patterns differs";
        }
    }
}

TEST(Walks, LoadsTwinsEmptyBodyAndNoBlocksWriteNothing) {
    for (const access_width* width : offered_widths()) {
        struct Case {
            block_routine* walk;
            block_count blocks;
        } cases[] = {{width->load, 3},
                     {width->lea, 3},
                     {width->empty, 3},
                     {width->store, 0},
                     {width->store, -1}};
        for (const Case& c : cases) {
            if (c.walk == nullptr) continue;  // no twins at this width
            Blocks area(c.blocks, 0xC3);
            c.walk(area.first_walked(), c.blocks);
            for (size_t i = 0; i < area.bytes; i++)
                ASSERT_EQ(area.data[i], 0xC3) << width->bits << " bits, " << c.blocks << " blocks";
        }
    }
}

// An area that begins where an inaccessible page ends, and one that ends where such a page
// begins: a walk that went one byte before or after its blocks would fault. The twins and the
// empty body may not touch memory at all.
TEST(Walks, EachTouchesOnlyItsOwnBlocks) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    for (const access_width* width : offered_widths()) {
        for (block_count blocks : counts_around_trip(*width)) {
            SCOPED_TRACE(std::to_string(width->bits) + " bits, " + std::to_string(blocks) +
                         " blocks");
            const size_t area_bytes = (size_t)blocks * BLOCK_BYTES;
            const size_t span = (area_bytes + page - 1) / page * page;
            unsigned char* map = (unsigned char*)mmap(nullptr, span + 2 * page, PROT_NONE,
                                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            ASSERT_NE(map, MAP_FAILED);
            ASSERT_EQ(mprotect(map + page, span, PROT_READ | PROT_WRITE), 0);
            for (unsigned char* area : {map + page, map + page + span - area_bytes}) {
                width->load(area, blocks);
                width->store(area, blocks);
            }
            if (width->lea != nullptr) width->lea(map, blocks);
            width->empty(map, blocks);
            ASSERT_EQ(munmap(map, span + 2 * page), 0);
        }
    }
}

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

}  // namespace
