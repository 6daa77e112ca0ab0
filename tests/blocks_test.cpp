// The block bodies run on real memory from the Linux layer: what each writes, and what the
// allocation gives.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "blocks.h"
#include "platform.h"

namespace {

// Three blocks filled with a pattern; the body runs on the middle one.
std::vector<uint32_t> run_on_middle_block(void (*body)(far_ptr), uint32_t canary) {
    std::vector<uint32_t> words(3 * BLOCK_BYTES / 4, canary);
    body(reinterpret_cast<far_ptr>(words.data()) + BLOCK_BYTES);
    return words;
}

TEST(BlockBodies, StoreWritesEveryDoublewordOfItsBlockAndNothingElse) {
    bool changed = false;
    for (uint32_t canary : {0xA5A5A5A5u, 0x5A5A5A5Au}) {
        const std::vector<uint32_t> words = run_on_middle_block(block_store, canary);
        for (size_t i = 0; i < 256; i++) EXPECT_EQ(words[i], canary) << "before the block, " << i;
        for (size_t i = 512; i < 768; i++) EXPECT_EQ(words[i], canary) << "after the block, " << i;
        // All 256 stores write the one register: the block holds one value throughout.
        for (size_t i = 256; i < 512; i++)
            ASSERT_EQ(words[i], words[256]) << "offset " << 4 * (i - 256);
        changed = changed || words[256] != canary;
    }
    EXPECT_TRUE(changed) << "whatever the register held, one of the two patterns must differ";
}

TEST(BlockBodies, LoadsTwinsAndTheEmptyBodyWriteNothing) {
    for (void (*body)(far_ptr) : {block_load, block_lea, block_empty}) {
        const std::vector<uint32_t> words = run_on_middle_block(body, 0xC3C3C3C3u);
        for (uint32_t w : words) ASSERT_EQ(w, 0xC3C3C3C3u);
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
