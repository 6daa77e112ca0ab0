// The Linux layer's reading of sysfs's cache descriptions: its texts, and a folder tree of its
// form with entries missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "caches.h"

namespace {

namespace fs = std::filesystem;

// Zero stands for text that can't be read as well as for a true zero, so "0K" and "48KB" give the
// same answer. A number without a suffix is in bytes: 65536 / 1024 = 64. The last two rows are
// each one past the range: 4194304M is 4194304 * 1024 = 2^32 kilobytes, which a uint32_t can't
// hold.
TEST(CacheTexts, SizesAndCpuListsReadAsSysfsWritesThem) {
    struct Size {
        const char* text;
        uint32_t kilobytes;
    } sizes[] = {
        {"48K", 48},
        {"32768K", 32768},
        {"2M", 2048},
        {"1G", 1048576},
        {"65536", 64},
        {"0K", 0},
        {"", 0},
        {"K", 0},
        {"48KB", 0},
        {" 48K", 0},
        {"4294967295K", 4294967295u},
        {"4294967296K", 0},
        {"4194304M", 0},
    };
    for (const Size& s : sizes) {
        EXPECT_EQ(cache_size_kilobytes(s.text), s.kilobytes) << '"' << s.text << '"';
    }
    // Ranges include both ends, so "0-3,8,10-11" is 4 + 1 + 2 = 7. One bad part voids the whole
    // list, as in "0,". "0-65535" names 65536 CPUs, one more than a uint16_t holds, and gives 0
    // too.
    struct List {
        const char* text;
        uint16_t cpus;
    } lists[] = {
        {"0", 1},   {"0-14", 15}, {"0,8", 2}, {"0-3,8,10-11", 7}, {"", 0},
        {"3-1", 0}, {"0-", 0},    {"0,", 0},  {"a", 0},           {"0-65535", 0},
    };
    for (const List& l : lists) EXPECT_EQ(cpu_list_count(l.text), l.cpus) << '"' << l.text << '"';
}

class CacheFolder : public testing::Test {
 protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root_ = testing::TempDir() + "kestrel-caches-" + std::to_string(getpid());
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    // One indexN folder with the given files; a null text leaves a file out.
    void index(int n, const char* level, const char* type, const char* size, const char* shared) {
        const fs::path folder = fs::path(root_) / ("index" + std::to_string(n));
        fs::create_directories(folder);
        const std::pair<const char*, const char*> files[] = {
            {"level", level}, {"type", type}, {"size", size}, {"shared_cpu_list", shared}};
        for (const auto& [name, text] : files) {
            // The temporary stream closes at the end of the statement, so the file is complete
            // before caches_read opens it. The reader has to accept the line end added here.
            if (text != nullptr) std::ofstream(folder / name) << text << "\n";
        }
    }
    std::string root_;
};

TEST_F(CacheFolder, ReadsEachIndexUpToTheFirstMissingOne) {
    index(0, "1", "Data", "48K", "0");
    index(1, "1", "Instruction", "32K", "0");
    index(2, "2", "Unified", "1024K", "0");
    index(3, "3", "Unified", "32768K", "0-14");
    index(5, "4", "Unified", "65536K", "0-14");  // after a gap: not reached
    pf_cache levels[8];
    ASSERT_EQ(caches_read(root_.c_str(), levels, 8), 4);
    // An instruction cache still takes a slot, as PF_CACHE_OTHER.
    const pf_cache want[] = {{1, PF_CACHE_DATA, 1, 48},
                             {1, PF_CACHE_OTHER, 1, 32},
                             {2, PF_CACHE_UNIFIED, 1, 1024},
                             {3, PF_CACHE_UNIFIED, 15, 32768}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(levels[i].level, want[i].level) << i;
        EXPECT_EQ(levels[i].kind, want[i].kind) << i;
        EXPECT_EQ(levels[i].sharing, want[i].sharing) << i;
        EXPECT_EQ(levels[i].kilobytes, want[i].kilobytes) << i;
    }
    EXPECT_EQ(caches_read(root_.c_str(), levels, 2), 2) << "no more than asked for";
}

TEST_F(CacheFolder, AFileMissingLeavesItsFieldUnknown) {
    index(0, nullptr, "Data", "48K", "0");
    index(1, "2", nullptr, "1024K", "0");
    index(2, "2", "Unified", nullptr, "0");
    index(3, "3", "Unified", "32768K", nullptr);
    // A level file that is present but holds no number reads as 0, like the missing one in index0.
    index(4, "x", "Unified", "32768K", "0");
    pf_cache levels[8];
    // A missing file doesn't end the walk as a missing folder does: all five entries count.
    ASSERT_EQ(caches_read(root_.c_str(), levels, 8), 5);
    EXPECT_EQ(levels[0].level, 0);
    EXPECT_EQ(levels[0].kilobytes, 48u);
    EXPECT_EQ(levels[1].kind, PF_CACHE_OTHER);
    EXPECT_EQ(levels[2].kilobytes, 0u);
    EXPECT_EQ(levels[3].sharing, 0);
    EXPECT_EQ(levels[4].level, 0);
    EXPECT_EQ(caches_read((root_ + "/none").c_str(), levels, 8), 0) << "no folder at all";
}

}  // namespace
