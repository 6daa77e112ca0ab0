// The Linux layer's share of the free RAM for each of the areas a run holds at once.
#include <gtest/gtest.h>

#include "memory.h"

namespace {

constexpr uint64_t kGB = 1024ull * 1024 * 1024;

TEST(MemoryShare, EachAreaGetsItsShareOfTheFreeRamUpToOneRequest) {
    struct Case {
        uint64_t available;
        uint16_t count;
        uint32_t share;
    } cases[] = {
        {1 * kGB, 1, 1073741824u},
        {1 * kGB, 4, 268435456u},
        // Seen: 23.8 GB free and 7 threads stopped a sweep after 512 MB, "no area above
        // 599184 kilobytes", as the 4 GB of one request was shared out instead of the RAM.
        {25555055411ull, 7, 3650722201u},
        // 15 threads, the README's all-cores case, each under 4 GB.
        {25555055411ull, 15, 1703670360u},
        // One area: no request names 4 GB or more.
        {25555055411ull, 1, 4294967295u},
        {4 * kGB, 1, 4294967295u},
        {4 * kGB - 1, 1, 4294967295u},
        {9 * kGB, 2, 4294967295u},
        {5000, 3, 1666u},
        {0, 1, 4294967295u},  // the kernel doesn't say: nothing is held back
        {0, 8, 4294967295u / 8},
        {1 * kGB, 0, 1073741824u},  // no area is one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memory_share(c.available, c.count), c.share) << c.available << " / " << c.count;
    }
}

}  // namespace
