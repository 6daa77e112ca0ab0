// The Linux program's help and version, and the arguments that stay a title.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_settings.h"
#include "report_check.h"
#include "run_program.h"

namespace {

const std::string kBanner = "Kestrel V" KESTREL_VERSION_TEXT;

RunJob kestrel(std::vector<std::string> args,
               std::vector<std::pair<std::string, std::string>> env) {
    RunJob job;
    job.launcher = split_words(KESTREL_EMULATOR);
    job.program = KESTREL_PROGRAM;
    job.args = std::move(args);
    job.env = std::move(env);
    job.timeout_seconds = 30;
    return job;
}

// Settings under which a run would calibrate for a day: the help and the version read none of
// them and never start the clock, so they end at once all the same.
RunJob asking(const std::string& option) {
    return kestrel({option}, {{"BMK_DELAY_TIME", "86400"}, {"BMK_TEST_TIME", "30000"}});
}

TEST(LinuxHelp, EachOptionAloneAnswersOnStandardOutputAndRunsNothing) {
    std::string help;
    for (const char* option : {"-h", "--help", "--version"}) {
        const RunResult r = run_program(asking(option));
        ASSERT_TRUE(r.finished) << option << " ran the benchmark:\n" << r.out;
        EXPECT_TRUE(r.exited) << option;
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.err, "") << option;
        if (std::string(option) == "--version") {
            // The GNU form: the program, its package and version, then the copyright and the
            // licence.
            const std::vector<std::string> lines = split_lines(r.out);
            ASSERT_GE(lines.size(), 3u) << r.out;
            EXPECT_EQ(lines[0], "kestrel (Kestrel) " KESTREL_VERSION_TEXT);
            EXPECT_EQ(lines[1].rfind("Copyright ", 0), 0u) << r.out;
            EXPECT_NE(lines[2].find("MIT"), std::string::npos) << r.out;
            continue;
        }
        const std::vector<std::string> lines = split_lines(r.out);
        ASSERT_GE(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[0], kBanner);
        // What it measures, and in what widths.
        EXPECT_NE(lines[1].find(" bits at a time."), std::string::npos) << r.out;
        EXPECT_EQ(lines[1].find(" 32 bits at a time."), std::string::npos) << r.out;
        EXPECT_EQ(lines[2], "Usage: kestrel [title words] | -h | --help | --version");
        EXPECT_EQ(lines.back(), "Manual: man kestrel");
        for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
        if (help.empty()) help = r.out;
        EXPECT_EQ(r.out, help) << "-h and --help differ";
    }
}

// The settings are the ones that the sources built into this program read, each with the default
// written at its GET_VALUE call: a setting added to those sources must join the help.
TEST(LinuxHelp, ListsEverySettingThisProgramReadsWithItsDefault) {
    const std::map<std::string, std::string> read =
        settings_read_by(KESTREL_PROGRAM_FILES, KESTREL_SOURCE_DIR);
    ASSERT_EQ(read.count("BMK_TEST_TIME"), 1u) << "the sources were not found:\n"
                                               << settings_text(read);
    const RunResult r = run_program(asking("--help"));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(settings_text(settings_in_help(r.out)), settings_text(read)) << r.out;
}

// Anything but one option word alone is the title of a run. An area that can't be had keeps
// each run short: both tests are refused after the calibration.
TEST(LinuxHelp, EveryOtherArgumentIsATitle) {
    const std::vector<std::vector<std::string>> titles = {
        {"-x"}, {"--helpful"}, {"-H"},        {"--HELP"},    {"-help"},
        {"/?"}, {"--"},        {"-h", "two"}, {"two", "-h"}, {"--version", "2"},
    };
    for (const std::vector<std::string>& args : titles) {
        const RunResult r = run_program(
            kestrel(args, {{"BMK_DELAY_TIME", "1"}, {"BMK_MEM_SIZE", "4294967295"}}));
        std::string title;
        for (const std::string& word : args) title += (title.empty() ? "" : " ") + word;
        ASSERT_TRUE(r.finished) << title;
        EXPECT_EQ(r.status, 0) << title;
        const std::vector<std::string> lines = split_lines(r.out);
        ASSERT_GE(lines.size(), 3u) << title << "\n" << r.out;
        EXPECT_EQ(lines[0], kBanner) << title;
        EXPECT_EQ(lines[1], title);
        EXPECT_NE(r.out.find("Aborting: Test of RAM memory write"), std::string::npos) << r.out;
    }
}

}  // namespace
