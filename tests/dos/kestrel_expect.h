// What every end-to-end run of KESTREL.COM is held to, in either emulator: the report's
// expected shape and the state the program must leave the machine in.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "dosbox_run.h"
#include "report_check.h"
#include "run_program.h"

namespace kestrel::dostest {

inline constexpr const char* kMicroCp437 = "\xE6";  // the micro sign of code page 437
// The columns of the text screen that SCRDUMP reads back.
inline constexpr std::size_t kScreenColumns = 80;
// The note on standard error where loads cost what their LEA twins cost, as in DOSBox.
inline constexpr const char* kLoadsNote =
    "Kestrel: loads cost what LEAs do, as in an emulator; SET BMK_MEM_BANDWIDTH=0.";

// The paragraphs that the program keeps of its memory block, the PSP included, from its link map:
// kestrel.ld's __resident_paragraphs. 0 when the map doesn't say.
inline unsigned long resident_paragraphs(const std::string& map_path) {
    std::ifstream map(map_path);
    std::string line;
    while (std::getline(map, line)) {
        unsigned long value = 0;
        char name[32];
        if (sscanf(line.c_str(), " 0x%lx %31s =", &value, name) == 2 &&
            std::string(name) == "__resident_paragraphs")
            return value;
    }
    return 0;
}

// How often a text appears on the screen after the run, a line longer than the screen is wide
// wrapped onto the rows below as the screen shows it. Standard error shows only there.
inline int times_on_screen(const DosboxResult& r, const std::string& text) {
    std::string rows;
    for (std::string row : split_lines(r.screen)) {
        row.resize(std::max(row.size(), kScreenColumns), ' ');  // SCRDUMP cuts trailing blanks
        rows += row;
    }
    int times = 0;
    for (std::size_t at = rows.find(text); at != std::string::npos; at = rows.find(text, at + 1)) {
        times++;
    }
    return times;
}

// A short run of the KESTREL.COM at com: one-second tests after a one-second calibration, then
// the given settings, at cycles per emulated millisecond.
inline DosboxJob short_kestrel_job(const std::string& com, const std::vector<std::string>& settings,
                                   unsigned cycles, double timeout_seconds) {
    DosboxJob job;
    job.files = {com};
    job.command_line = "KESTREL";
    job.environment = {"BMK_TEST_TIME=1", "BMK_DELAY_TIME=1"};
    job.environment.insert(job.environment.end(), settings.begin(), settings.end());
    job.cycles = cycles;
    job.timeout_seconds = timeout_seconds;
    return job;
}

// The two tests' titles with the overhead loop's word and the area's kilobytes.
inline ReportExpect report_of(const std::string& ticks_per_second, const std::string& word,
                              const std::string& blocks = "64") {
    ReportExpect e;
    e.ticks_per_second = ticks_per_second;
    e.micro = kMicroCp437;
    add_memory_tests(&e, word, blocks);
    return e;
}

// What every run must leave behind: the timer in mode 3 at the standard count, the vector 8 it
// found, IRQ 0 unmasked, the given exit status, and every line ended by CR LF.
inline void expect_clean_end(const DosboxResult& r, int exit_status = 0) {
    ASSERT_TRUE(r.error.empty()) << describe(r);
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.exit_status, exit_status) << describe(r);
    ASSERT_TRUE(r.clock.valid) << describe(r);
    EXPECT_EQ(r.clock.timer_status, kBiosTimerStatus) << describe(r);
    EXPECT_GE(r.clock.max_count, 65000u) << "counter 0 back at 65536\n" << describe(r);
    EXPECT_EQ(r.clock.vec8, VectorMatch::same) << describe(r);
    EXPECT_EQ(r.clock.pic_mask & 1u, 0u) << "IRQ 0 left masked\n" << describe(r);
    for (size_t i = 0; i < r.output.size(); i++) {
        if (r.output[i] == '\n') {
            ASSERT_TRUE(i > 0 && r.output[i - 1] == '\r') << "bare LF at " << i;
        }
    }
}

}  // namespace kestrel::dostest
