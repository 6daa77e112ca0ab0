// What a Linux user gets: the manual page as man and groff read it, `cmake --install`, and the
// Debian package and tarball that CPack makes, installed with dpkg into a scratch root and run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "report_check.h"
#include "run_program.h"
#include "shipping.h"

namespace {

namespace fs = std::filesystem;

const std::string kVersion = KESTREL_VERSION_TEXT;
// dpkg runs ldconfig and dpkg-deb from the system folders.
const char* const kSystemPath = "/usr/sbin:/usr/bin:/sbin:/bin";

RunResult run(const std::string& program, std::vector<std::string> args,
              std::vector<std::pair<std::string, std::string>> env = {}) {
    RunJob job;
    job.program = program;
    job.args = std::move(args);
    job.env = std::move(env);
    job.timeout_seconds = 60;
    return run_program(job);
}

bool ran_cleanly(const RunResult& r) { return r.finished && r.exited && r.status == 0; }

std::string account(const RunResult& r) {
    return "status " + std::to_string(r.status) + (r.exited ? "" : " (signal)") + "\nstdout:\n" +
           r.out + "\nstderr:\n" + r.err;
}

// The files under root, relative to it, sorted.
std::vector<std::string> files_under(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), root).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The page's text from its heading to the next heading (a line that starts in column 1).
std::string section_of(const std::string& page, const std::string& heading) {
    std::string text;
    bool inside = false;
    for (const std::string& line : split_lines(page)) {
        if (!line.empty() && line[0] != ' ') {
            inside = (line == heading);
            continue;
        }
        if (inside) text += line + "\n";
    }
    return text;
}

TEST(ManualPage, ManShowsEverySectionAndSettingAndGroffHasNoWarnings) {
    if (!on_path("man") || !on_path("groff")) GTEST_SKIP() << "man or groff not installed";
    const RunResult man = run("man", {"-l", "-P", "cat", KESTREL_MAN_PAGE},
                              {{"MANWIDTH", "80"}, {"LANG", "C.UTF-8"}});
    ASSERT_TRUE(ran_cleanly(man)) << account(man);
    EXPECT_EQ(man.err, "");
    size_t last = 0;
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "EXIT STATUS",
                                "EXAMPLES", "NOTES", "SEE ALSO"}) {
        const size_t at = man.out.find("\n" + std::string(heading) + "\n");
        ASSERT_NE(at, std::string::npos) << "no section " << heading << "\n" << man.out;
        EXPECT_GT(at, last) << heading << " out of order";
        last = at;
    }
    EXPECT_NE(man.out.find("Kestrel V" + kVersion + "\n"), std::string::npos) << "the banner";

    const std::vector<std::string> settings = settings_in_sources(KESTREL_SOURCE_DIR);
    ASSERT_NE(std::find(settings.begin(), settings.end(), "BMK_TEST_TIME"), settings.end());
    const std::string environment = section_of(man.out, "ENVIRONMENT");
    for (const std::string& name : settings) {
        EXPECT_NE(environment.find("       " + name + "\n"), std::string::npos)
            << name << " has no entry under ENVIRONMENT";
    }

    // What the default area measures, and the one line that measures RAM instead.
    EXPECT_NE(section_of(man.out, "DESCRIPTION").find("BMK_MEM_SIZE=268435456 kestrel\n"),
              std::string::npos);

    const RunResult groff = run("groff", {"-man", "-ww", "-z", KESTREL_MAN_PAGE});
    EXPECT_TRUE(ran_cleanly(groff)) << account(groff);
    EXPECT_EQ(groff.err, "");
}

TEST(Install, PutsTheProgramThePageAndTheReadmeAndNothingElse) {
    ScratchDir prefix;
    ASSERT_FALSE(prefix.path().empty());
    const RunResult r =
        run(KESTREL_CMAKE, {"--install", KESTREL_BUILD_DIR, "--prefix", prefix.path()});
    ASSERT_TRUE(ran_cleanly(r)) << account(r);
    const std::vector<std::string> want = {"bin/kestrel", "share/doc/kestrel/README.md",
                                           "share/man/man1/kestrel.1"};
    EXPECT_EQ(files_under(prefix.path()), want);
    EXPECT_EQ(access((prefix.path() + "/bin/kestrel").c_str(), X_OK), 0);
    EXPECT_EQ(read_bytes(prefix.path() + "/share/man/man1/kestrel.1"),
              read_bytes(KESTREL_MAN_PAGE));
}

TEST(DebianPackage, HoldsWhatItShouldAndRunsInstalledIntoAScratchRoot) {
#ifdef KESTREL_CROSS_BUILD
    GTEST_SKIP() << "dpkg installs only packages of the host's architecture";
#endif
    if (!on_path("dpkg-deb") || !on_path("dpkg-shlibdeps")) GTEST_SKIP() << "dpkg-dev missing";
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string out = scratch.path() + "/out";
    const RunResult cpack =
        run(KESTREL_CPACK,
            {"--config", KESTREL_BUILD_DIR "/CPackConfig.cmake", "-G", "DEB;TGZ", "-B", out},
            {{"PATH", kSystemPath}});
    ASSERT_TRUE(ran_cleanly(cpack)) << account(cpack);

    const RunResult arch = run("dpkg", {"--print-architecture"});
    ASSERT_TRUE(ran_cleanly(arch)) << account(arch);
    const std::string architecture = split_lines(arch.out).at(0);
    const std::string deb = out + "/kestrel_" + kVersion + "_" + architecture + ".deb";
    const std::string tgz = out + "/kestrel-" + kVersion + "-Linux-" KESTREL_PROCESSOR ".tar.gz";
    ASSERT_TRUE(fs::exists(deb)) << deb;
    ASSERT_TRUE(fs::exists(tgz)) << tgz;

    const RunResult list = run("dpkg-deb", {"-c", deb});
    ASSERT_TRUE(ran_cleanly(list)) << account(list);
    EXPECT_NE(list.out.find("-rwxr-xr-x root/root"), std::string::npos) << list.out;
    for (const char* path : {" ./usr/bin/kestrel\n", " ./usr/share/man/man1/kestrel.1\n",
                             " ./usr/share/doc/kestrel/README.md\n"}) {
        EXPECT_NE(list.out.find(path), std::string::npos) << path << "\n" << list.out;
    }
    const RunResult info = run("dpkg-deb", {"-I", deb});
    ASSERT_TRUE(ran_cleanly(info)) << account(info);
    for (const std::string& field :
         {std::string(" Package: kestrel\n"), " Version: " + kVersion + "\n",
          " Architecture: " + architecture + "\n", std::string(" Maintainer: ")}) {
        EXPECT_NE(info.out.find(field), std::string::npos) << field << "\n" << info.out;
    }
    // Found by dpkg-shlibdeps: at least the C library, whatever else the build links.
    const std::regex depends(R"(\n Depends: ([^\n]*\b)?libc6\b)");
    EXPECT_TRUE(std::regex_search(info.out, depends)) << info.out;

    const RunResult tar = run("tar", {"-tzf", tgz});
    ASSERT_TRUE(ran_cleanly(tar)) << account(tar);
    EXPECT_NE(tar.out.find("/bin/kestrel\n"), std::string::npos) << tar.out;
    EXPECT_NE(tar.out.find("/share/man/man1/kestrel.1\n"), std::string::npos) << tar.out;

    // An empty package database of its own: dpkg needs its status file and two folders.
    const std::string root = scratch.path() + "/root";
    const std::string admin = root + "/var/lib/dpkg";
    fs::create_directories(admin + "/updates");
    fs::create_directories(admin + "/info");
    { std::ofstream status(admin + "/status"); }
    // The C library isn't in that database: --force-depends lets dpkg configure anyway.
    const RunResult dpkg = run("dpkg",
                               {"--root=" + root, "--log=" + scratch.path() + "/dpkg.log",
                                "--force-not-root", "--force-depends", "-i", deb},
                               {{"PATH", kSystemPath}});
    ASSERT_TRUE(ran_cleanly(dpkg)) << account(dpkg);

    RunJob job;
    job.program = root + "/usr/bin/kestrel";
    job.args = {"Installed"};
    job.env = {{"BMK_TEST_TIME", "1"}, {"BMK_DELAY_TIME", "1"}};
    job.timeout_seconds = 60;
    const RunResult r = run_program(job);
    ASSERT_TRUE(ran_cleanly(r)) << account(r);
    EXPECT_EQ(split_lines(r.out).at(0), "Kestrel V" + kVersion);
    ReportExpect e;
    e.title_line = "Installed";
    e.ticks_per_second = "18.21";
    add_memory_tests(&e, "throughput", "64");
    EXPECT_EQ(check_report(r.out, e), "") << r.out;
}

}  // namespace
