// The walks over the test area run on real memory from the Linux layer: which blocks each one
// touches, what it writes, and what the allocation gives.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "blocks.h"
#include "platform.h"

namespace {

const access_width& width = access_widths[0];

// Blocks filled with a pattern, one of them before the walked ones and one after.
struct Blocks {
    Blocks(block_count walked, uint32_t canary)
        : words((size_t)(walked > 0 ? walked + 2 : 2) * BLOCK_BYTES / 4, canary) {}
    far_ptr first_walked() { return reinterpret_cast<far_ptr>(words.data()) + BLOCK_BYTES; }
    std::vector<uint32_t> words;
};

TEST(Walks, StoreWritesEveryDoublewordOfItsBlocksAndNothingElse) {
    for (block_count blocks : {1, 3}) {
        bool changed = false;
        for (uint32_t canary : {0xA5A5A5A5u, 0x5A5A5A5Au}) {
            Blocks area(blocks, canary);
            width.store(area.first_walked(), blocks);
            const size_t first = 256, end = first + 256 * (size_t)blocks;
            for (size_t i = 0; i < first; i++) EXPECT_EQ(area.words[i], canary) << "before, " << i;
            for (size_t i = end; i < end + 256; i++)
                EXPECT_EQ(area.words[i], canary) << "after, " << i;
            // All the stores write the one register: the blocks hold one value throughout.
            for (size_t i = first; i < end; i++)
                ASSERT_EQ(area.words[i], area.words[first]) << blocks << " blocks, word " << i;
            changed = changed || area.words[first] != canary;
        }
        EXPECT_TRUE(changed) << "whatever the register held, one of the two patterns must differ";
    }
}

TEST(Walks, LoadsTwinsEmptyBodyAndNoBlocksWriteNothing) {
    struct Case {
        block_routine* walk;
        block_count blocks;
    } cases[] = {
        {width.load, 3}, {width.lea, 3}, {width.empty, 3}, {width.store, 0}, {width.store, -1}};
    for (const Case& c : cases) {
        Blocks area(c.blocks, 0xC3C3C3C3u);
        c.walk(area.first_walked(), c.blocks);
        for (uint32_t w : area.words) ASSERT_EQ(w, 0xC3C3C3C3u) << c.blocks << " blocks";
    }
}

// An area that ends where an inaccessible page begins: a walk that went one byte further would
// fault. The twins and the empty body may not touch memory at all.
TEST(Walks, EachTouchesOnlyItsOwnBlocks) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const size_t area_bytes = 8 * BLOCK_BYTES;
    const size_t span = (area_bytes + page - 1) / page * page;
    unsigned char* map = (unsigned char*)mmap(nullptr, span + 2 * page, PROT_NONE,
                                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    unsigned char* area = map + page + span - area_bytes;
    ASSERT_EQ(mprotect(map + page, span, PROT_READ | PROT_WRITE), 0);
    width.load(area, 8);
    width.store(area, 8);
    width.lea(map, 8);
    width.empty(map, 8);
    ASSERT_EQ(munmap(map, span + 2 * page), 0);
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
