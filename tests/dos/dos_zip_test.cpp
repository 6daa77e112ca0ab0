// KESTREL.ZIP as a DOS user gets it: three 8.3 names, a manual a DOS editor shows as written,
// the archive's description by its convention, and a KESTREL.COM that runs in DOSBox.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dosbox_run.h"
#include "kestrel_expect.h"
#include "program_settings.h"
#include "report_check.h"
#include "run_program.h"
#include "shipping.h"

namespace {

using kestrel::dostest::DosboxJob;
using kestrel::dostest::DosboxResult;

const std::string kVersion = KESTREL_VERSION_TEXT;
constexpr size_t kManualColumns = 78;  // a 80-column screen, with room for the cursor
constexpr size_t kDizLines = 10;       // the FILE_ID.DIZ convention
constexpr size_t kDizColumns = 45;

bool unzip_available() {
    RunJob job;
    job.program = "sh";
    job.args = {"-c", "command -v unzip"};
    return run_program(job).status == 0;
}

RunResult unzip(std::vector<std::string> args) {
    RunJob job;
    job.program = "unzip";
    job.args = std::move(args);
    job.timeout_seconds = 30;
    return run_program(job);
}

// Splits a DOS text at CR LF; a lone CR or LF, or a last line without its CR LF, is an error.
std::string dos_lines(const std::string& text, std::vector<std::string>* lines) {
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        if (lf == std::string::npos) return "the last line has no CR LF";
        if (lf == start || text[lf - 1] != '\r') {
            return "a bare LF ends line " + std::to_string(lines->size() + 1);
        }
        std::string line = text.substr(start, lf - 1 - start);
        if (line.find('\r') != std::string::npos) {
            return "a bare CR in line " + std::to_string(lines->size() + 1);
        }
        lines->push_back(line);
        start = lf + 1;
    }
    return "";
}

// Control characters (a tab among them) would break the column count a DOS screen shows.
bool has_control_character(const std::string& line) {
    for (unsigned char c : line) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

class DosZip : public testing::Test {
 protected:
    void SetUp() override {
        if (!unzip_available()) GTEST_SKIP() << "unzip not installed";
        ASSERT_FALSE(folder_.path().empty());
        const RunResult r = unzip({"-q", "-d", folder_.path(), KESTREL_DOS_ZIP});
        ASSERT_TRUE(r.finished && r.status == 0) << r.out << r.err;
    }
    std::string member(const std::string& name) { return read_bytes(folder_.path() + "/" + name); }
    std::string path_of(const std::string& name) { return folder_.path() + "/" + name; }

 private:
    ScratchDir folder_;
};

TEST_F(DosZip, HoldsTheProgramItsManualAndItsDescriptionUnder83Names) {
    const RunResult r = unzip({"-Z1", KESTREL_DOS_ZIP});
    ASSERT_TRUE(r.finished && r.status == 0) << r.out << r.err;
    const std::vector<std::string> want = {"KESTREL.COM", "KESTREL.TXT", "FILE_ID.DIZ"};
    EXPECT_EQ(split_lines(r.out), want);
    const std::regex dos_name("[A-Z0-9_]{1,8}(\\.[A-Z0-9_]{1,3})?");
    for (const std::string& name : split_lines(r.out)) {
        EXPECT_TRUE(std::regex_match(name, dos_name)) << name;
    }
    EXPECT_EQ(member("KESTREL.COM"), read_bytes(KESTREL_COM)) << "not this build's program";
}

TEST_F(DosZip, ManualIsCodePage437WithCrLfWithin78ColumnsAndCoversEverySetting) {
    const std::string text = member("KESTREL.TXT");
    std::vector<std::string> lines;
    ASSERT_EQ(dos_lines(text, &lines), "");
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_LE(lines[i].size(), kManualColumns) << "line " << i + 1 << ": " << lines[i];
        EXPECT_FALSE(has_control_character(lines[i])) << "line " << i + 1 << ": " << lines[i];
    }
    // The report's micro sign as DOS prints it, and none of the UTF-8 it is kept in.
    EXPECT_NE(text.find(std::string(kestrel::dostest::kMicroCp437) + "sec/kilobyte"),
              std::string::npos);
    EXPECT_EQ(text.find("\xC2\xB5"), std::string::npos) << "UTF-8 left in the manual";
    EXPECT_NE(text.find("Kestrel V" + kVersion + "\r\n"), std::string::npos) << "the banner";

    // Every setting that KESTREL.COM reads has its entry and an example; one that only the
    // Linux build reads is named, and never given an example to SET.
    const std::vector<std::string> settings = settings_in_sources(KESTREL_SOURCE_DIR);
    ASSERT_NE(std::find(settings.begin(), settings.end(), "BMK_MEM_SIZE"), settings.end());
    const std::map<std::string, std::string> dos_reads =
        settings_read_by(KESTREL_PROGRAM_FILES, KESTREL_SOURCE_DIR);
    ASSERT_EQ(dos_reads.count("BMK_MEM_SIZE"), 1u) << "KESTREL.COM's sources were not found";
    for (const std::string& name : settings) {
        if (dos_reads.count(name) == 0) {
            EXPECT_NE(text.find(" " + name), std::string::npos) << name << ": not named";
            EXPECT_EQ(text.find("SET " + name + "="), std::string::npos)
                << name << ": an example of a setting KESTREL.COM does not read";
            continue;
        }
        EXPECT_NE(text.find("\r\n" + name + " "), std::string::npos) << name << ": no entry";
        EXPECT_NE(text.find("SET " + name + "="), std::string::npos) << name << ": no example";
    }
    for (const char* topic : {"Exit status", "A sweep from a batch file", "Where it is tested",
                              "In DOSBox and DOSBox-X"}) {
        EXPECT_NE(text.find(topic), std::string::npos) << topic;
    }
}

TEST_F(DosZip, DescriptionFollowsTheFileIdConvention) {
    std::vector<std::string> lines;
    ASSERT_EQ(dos_lines(member("FILE_ID.DIZ"), &lines), "");
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), kDizLines);
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), kDizColumns) << line;
        for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
    }
    // The name and the version first, then what it is on the same line.
    EXPECT_EQ(lines[0].rfind("Kestrel V" + kVersion + ": ", 0), 0u) << lines[0];
}

TEST_F(DosZip, ProgramFromTheZipRunsInDosbox) {
    if (!kestrel::dostest::dosbox_available()) GTEST_SKIP() << "dosbox or timeout not on PATH";
    DosboxJob job;
    job.files = {path_of("KESTREL.COM")};
    job.command_line = "KESTREL";
    job.environment = {"BMK_TEST_TIME=1", "BMK_DELAY_TIME=1"};
    job.keys = "x";  // ends the run after the speed lines
    job.timeout_seconds = 60;
    const DosboxResult r = run_dosbox(job);
    kestrel::dostest::expect_clean_end(r);
    ASSERT_FALSE(split_lines(r.output).empty()) << describe(r);
    EXPECT_EQ(split_lines(r.output)[0], "Kestrel V" + kVersion);
    ReportExpect e;
    e.ticks_per_second = "18.21";
    e.stopped_early = true;
    EXPECT_EQ(check_report(r.output, e), "") << r.output;
}

}  // namespace
