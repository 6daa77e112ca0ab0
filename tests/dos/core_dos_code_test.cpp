// The core's sources as the DOS build compiles them, run in DOSBox: the block bodies that
// blocks_prepare writes at run time, byte for byte, and the report text of the shared table of
// measurements and the steps of the shared table of staircases, line for line against the texts
// the host builds are held to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosbox_run.h"
#include "stored_text.h"

namespace {

using kestrel::dostest::DosboxJob;
using kestrel::dostest::DosboxResult;

DosboxResult run_fixture(const std::string& name, unsigned cycles) {
    DosboxJob job;
    job.files = {std::string(KESTREL_DOS_FIXTURES_DIR) + "/" + name + ".COM"};
    job.command_line = name;
    job.cycles = cycles;
    job.timeout_seconds = 60;
    return run_dosbox(job);
}

void expect_ran_cleanly(const DosboxResult& r) {
    ASSERT_TRUE(r.error.empty()) << describe(r);
    ASSERT_TRUE(r.finished) << describe(r);
    EXPECT_EQ(r.exit_status, 0) << describe(r);
    ASSERT_TRUE(r.clock.valid) << describe(r);
    EXPECT_EQ(r.clock.timer_status, kestrel::dostest::kBiosTimerStatus) << describe(r);
    EXPECT_EQ(r.clock.vec8, kestrel::dostest::VectorMatch::same) << describe(r);
}

class CoreAsDosCode : public testing::Test {
 protected:
    void SetUp() override {
        if (!kestrel::dostest::dosbox_available()) GTEST_SKIP() << "dosbox or timeout not on PATH";
    }
};

// Each body: push ds, push bx, lds 8(%esp),%bx; 256 instructions 66 <opcode> 87 <disp16> at
// displacements 0, 4, ..., 1020; pop bx, pop ds, retl.
TEST_F(CoreAsDosCode, BlockBodiesAreWrittenAs256FiveByteInstructions) {
    const DosboxResult r = run_fixture("BLKDUMP", 10000);
    expect_ran_cleanly(r);
    const std::vector<unsigned char> entry = {0x1E, 0x53, 0x67, 0xC5, 0x5C, 0x24, 0x08};
    const std::vector<unsigned char> exit = {0x5B, 0x1F, 0x66, 0xC3};
    const size_t body = entry.size() + 256 * 5 + exit.size();
    ASSERT_EQ(r.output.size(), 3 * body);
    const struct {
        const char* name;
        unsigned char opcode;
    } bodies[] = {{"block_load", 0x8B}, {"block_store", 0x89}, {"block_lea", 0x8D}};
    for (size_t b = 0; b < 3; b++) {
        SCOPED_TRACE(bodies[b].name);
        std::vector<unsigned char> want = entry;
        for (unsigned offset = 0; offset < 1024; offset += 4) {
            want.insert(want.end(), {0x66, bodies[b].opcode, 0x87, (unsigned char)(offset & 0xFF),
                                     (unsigned char)(offset >> 8)});
        }
        want.insert(want.end(), exit.begin(), exit.end());
        const std::vector<unsigned char> got(r.output.begin() + (long)(b * body),
                                             r.output.begin() + (long)((b + 1) * body));
        for (size_t i = 0; i < body; i++) {
            ASSERT_EQ(got[i], want[i]) << "byte " << i;
        }
    }
}

// DOS lines end in CR LF and the micro sign is code page 437's E6h; the stored text has LF and
// UTF-8, as the Linux build prints it.
std::string as_linux_prints_it(const std::string& dos) {
    std::string text;
    for (size_t i = 0; i < dos.size(); i++) {
        if (dos[i] == '\r' && i + 1 < dos.size() && dos[i + 1] == '\n') continue;
        if ((unsigned char)dos[i] == 0xE6) {
            text += "\xC2\xB5";
        } else {
            text += dos[i];
        }
    }
    return text;
}

TEST_F(CoreAsDosCode, ReportTextOfEveryCaseMatchesTheStoredText) {
    const DosboxResult r = run_fixture("REPORTS", 100000);
    expect_ran_cleanly(r);
    expect_stored_text(as_linux_prints_it(r.output), KESTREL_REPORT_CASES_TXT, "case ");
}

// The sweep's steps as the DOS build compiles them, against the lines the host build is held to.
TEST_F(CoreAsDosCode, StepsOfEveryStaircaseMatchTheStoredLines) {
    const DosboxResult r = run_fixture("STEPS", 100000);
    expect_ran_cleanly(r);
    expect_stored_text(as_linux_prints_it(r.output), KESTREL_STEPS_CASES_TXT, "case ");
}

// The progress line goes to the screen, never into the redirected report; a line put up over a
// longer one leaves nothing of it, and the estimate is the host build's.
TEST_F(CoreAsDosCode, ProgressLineIsOnTheScreenAndNotInTheReport) {
    const DosboxResult r = run_fixture("PROGRESS", 10000);
    expect_ran_cleanly(r);
    EXPECT_EQ(r.output, "The report's line.\r\n") << describe(r);
    EXPECT_NE(r.screen.find("Kestrel: test 1 of 2; about 21 s left"), std::string::npos)
        << describe(r);
    EXPECT_EQ(r.screen.find("4096 KB"), std::string::npos) << describe(r);
    EXPECT_EQ(r.screen.find("about 3 min 10 s left"), std::string::npos) << describe(r);
}

}  // namespace
