// What a Linux user gets: the manual pages as man and groff read them, `cmake --install`, and the
// Debian package and tarball that CPack makes, checked by lintian, installed with dpkg into a
// scratch root and run, and put in place and taken away by the README's own lines.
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
#include "setting_table.h"
#include "settings.h"
#include "shipping.h"

namespace {

namespace fs = std::filesystem;

const std::string kVersion = KESTREL_VERSION_TEXT;
// dpkg runs ldconfig and dpkg-deb from the system folders.
const char* const kSystemPath = "/usr/sbin:/usr/bin:/sbin:/bin";
const std::string kPlotFixtures = KESTREL_SOURCE_DIR "/tests/fixtures/plot";

// What every way in installs, under its prefix.
const std::vector<std::string> kInstalled = {
    "bin/kestrel",
    "bin/kestrel-plot",
    "share/doc/kestrel/README.md",
    "share/doc/kestrel/bench/results/sweep_linux.svg",
    "share/doc/kestrel/changelog.gz",
    "share/doc/kestrel/copyright",
    "share/doc/kestrel/docs/README.md",
    "share/doc/kestrel/docs/accuracy.md",
    "share/doc/kestrel/docs/contributing.md",
    "share/doc/kestrel/docs/dos.md",
    "share/doc/kestrel/docs/install.md",
    "share/doc/kestrel/docs/latency.md",
    "share/doc/kestrel/docs/layout.md",
    "share/doc/kestrel/docs/linux.md",
    "share/doc/kestrel/docs/running.md",
    "share/man/man1/kestrel-plot.1.gz",
    "share/man/man1/kestrel.1.gz",
};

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

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::string gunzip(const std::string& path) {
    const RunResult r = run("gzip", {"-dc", path});
    return ran_cleanly(r) ? r.out : "(gzip -dc " + path + " failed: " + r.err + ")";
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

// One entry of a section that lists names at the first indent, as ENVIRONMENT and OPTIONS do:
// from the line that starts with the name to the next such line.
std::string entry_of(const std::string& section, const std::string& name) {
    const std::string indent = "       ";
    std::string text;
    bool inside = false;
    for (const std::string& line : split_lines(section)) {
        if (line.rfind(indent, 0) == 0 && line.size() > indent.size() &&
            line[indent.size()] != ' ') {
            inside = line.rfind(indent + name, 0) == 0;
        }
        if (inside) text += line + "\n";
    }
    return text;
}

std::string man_page(const std::string& path) {
    const RunResult man =
        run("man", {"-l", "-P", "cat", path}, {{"MANWIDTH", "80"}, {"LANG", "C.UTF-8"}});
    return ran_cleanly(man) && man.err.empty() ? man.out : "(man failed)\n" + account(man);
}

// The headings of a page, in order, each in the rendered text.
void expect_sections(const std::string& page, const std::vector<std::string>& headings) {
    size_t last = 0;
    for (const std::string& heading : headings) {
        const size_t at = page.find("\n" + heading + "\n");
        ASSERT_NE(at, std::string::npos) << "no section " << heading << "\n" << page;
        EXPECT_GT(at, last) << heading << " out of order";
        last = at;
    }
}

void expect_groff_clean(const std::string& path) {
    const RunResult groff = run("groff", {"-man", "-ww", "-z", path});
    EXPECT_TRUE(ran_cleanly(groff)) << account(groff);
    EXPECT_EQ(groff.err, "") << path;
}

// Packages made by CPack from this build, into a folder of their own.
struct Packages {
    std::string deb;
    std::string tgz;
    std::string architecture;
};

::testing::AssertionResult make_packages(const std::string& out, const std::string& generators,
                                         Packages* p) {
    const RunResult cpack =
        run(KESTREL_CPACK,
            {"--config", KESTREL_BUILD_DIR "/CPackConfig.cmake", "-G", generators, "-B", out},
            {{"PATH", kSystemPath}});
    if (!ran_cleanly(cpack)) return ::testing::AssertionFailure() << account(cpack);
    p->architecture = KESTREL_DEB_ARCHITECTURE;
    p->deb = out + "/kestrel_" + kVersion + "_" + p->architecture + ".deb";
    p->tgz = out + "/kestrel-" + kVersion + "-Linux-" KESTREL_PROCESSOR ".tar.gz";
    for (const auto& [generator, path] : {std::pair{"DEB", p->deb}, std::pair{"TGZ", p->tgz}}) {
        if (generators.find(generator) != std::string::npos && !fs::exists(path)) {
            return ::testing::AssertionFailure() << path << " not made";
        }
    }
    return ::testing::AssertionSuccess();
}

// A line of the installing page's as it stands there, indented as a command.
::testing::AssertionResult readme_has_command(const std::string& line) {
    const std::string page = read_bytes(KESTREL_SOURCE_DIR "/docs/install.md");
    if (page.find("\n      " + line + "\n") != std::string::npos) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "docs/install.md has no command line\n      " << line;
}

// A README command run against scratch folders: no sudo, each of `from` replaced by its `to`.
RunResult run_readme_command(std::string line,
                             const std::vector<std::pair<std::string, std::string>>& replace) {
    const std::string sudo = "sudo ";
    for (size_t at; (at = line.find(sudo)) != std::string::npos;) line.erase(at, sudo.size());
    for (const auto& [from, to] : replace) {
        for (size_t at = 0; (at = line.find(from, at)) != std::string::npos; at += to.size()) {
            line.replace(at, from.size(), to);
        }
    }
    return run("sh", {"-c", line}, {{"PATH", kSystemPath}});
}

// Every relative link of a Markdown text ([text](target) and ![alt](target)) names a file that
// is there beside it.
void expect_links_resolve(const std::string& markdown_path) {
    const std::string text = read_bytes(markdown_path);
    const std::regex link(R"(\]\(([^)\s]+)\))");
    const fs::path folder = fs::path(markdown_path).parent_path();
    int relative = 0;
    for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m) {
        const std::string target = (*m)[1];
        if (target.find("://") != std::string::npos || target[0] == '#') continue;
        relative++;
        EXPECT_TRUE(fs::exists(folder / target)) << "dangling link " << target;
    }
    EXPECT_GT(relative, 0) << "the README's plot";
}

TEST(ManualPage, ManShowsEverySectionAndSettingAndGroffHasNoWarnings) {
    if (!on_path("man") || !on_path("groff")) GTEST_SKIP() << "man or groff not installed";
    const std::string page = man_page(KESTREL_MAN_PAGE);
    expect_sections(page, {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "EXIT STATUS",
                           "EXAMPLES", "NOTES", "SEE ALSO"});
    EXPECT_NE(page.find("Kestrel V" + kVersion + "\n"), std::string::npos) << "the banner";

    const std::vector<std::string> settings = settings_in_sources(KESTREL_SOURCE_DIR);
    ASSERT_NE(std::find(settings.begin(), settings.end(), "BMK_TEST_TIME"), settings.end());
    const std::string environment = section_of(page, "ENVIRONMENT");
    for (const std::string& name : settings) {
        EXPECT_NE(environment.find("       " + name + "\n"), std::string::npos)
            << name << " has no entry under ENVIRONMENT";
    }

    // What the default area measures, and the one line that measures RAM instead.
    EXPECT_NE(section_of(page, "DESCRIPTION").find("BMK_MEM_SIZE=268435456 kestrel\n"),
              std::string::npos);
    expect_groff_clean(KESTREL_MAN_PAGE);
}

// The numbers the page gives for the reader's edges, as the code has them.
TEST(ManualPage, GivesTheLimitsTheCodeHas) {
    if (!on_path("man")) GTEST_SKIP() << "man not installed";
    const std::string page = man_page(KESTREL_MAN_PAGE);
    const std::string environment = section_of(page, "ENVIRONMENT");
    uint32_t too_large = 0, too_large_negative = 0;
    ASSERT_TRUE(scan_unsigned("99999999999", &too_large));
    ASSERT_TRUE(scan_unsigned("-99999999999", &too_large_negative));
    struct Fact {
        const char* what;
        std::string text;  // where the page must say it
        std::string says;
    };
    const Fact facts[] = {
        {"a number too large", environment, std::to_string(too_large)},
        {"a number too large after a minus sign", environment, std::to_string(too_large_negative)},
        {"the largest sweep", entry_of(environment, "BMK_MEM_SWEEP"),
         "held at " + std::to_string(sweep_setting(UINT32_MAX))},
        {"the title's cut on Linux", section_of(page, "DESCRIPTION"), "UTF-8 character"},
    };
    for (const Fact& fact : facts) {
        // man fills lines: compare with the line breaks as blanks.
        std::string flowed = std::regex_replace(fact.text, std::regex(R"(\s+)"), " ");
        EXPECT_NE(flowed.find(fact.says), std::string::npos)
            << fact.what << ": no \"" << fact.says << "\" in\n"
            << fact.text;
    }
}

TEST(ManualPage, PlotPageShowsItsSectionsAndEveryOptionOfItsHelp) {
    if (!on_path("man") || !on_path("groff")) GTEST_SKIP() << "man or groff not installed";
    const std::string page = man_page(KESTREL_PLOT_MAN_PAGE);
    expect_sections(page, {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES",
                           "SEE ALSO"});
    const RunResult help = run(KESTREL_SOURCE_DIR "/plot/kestrel-plot", {"--help"});
    ASSERT_TRUE(ran_cleanly(help)) << account(help);
    const std::regex option(R"((?:^|[\s,\[])(--?[a-z][a-z-]*))");
    // The entries' heading lines, such as "       -h, --help", each option as a word of its own.
    std::string headings = " ";
    for (const std::string& line : split_lines(section_of(page, "OPTIONS"))) {
        if (line.rfind("       -", 0) == 0) headings += line.substr(7) + " ";
    }
    headings = std::regex_replace(headings, std::regex(","), " ");
    int seen = 0;
    for (std::sregex_iterator m(help.out.begin(), help.out.end(), option), end; m != end; ++m) {
        seen++;
        EXPECT_NE(headings.find(" " + (*m)[1].str() + " "), std::string::npos)
            << (*m)[1] << " has no entry under OPTIONS:" << headings;
    }
    EXPECT_GE(seen, 4) << help.out;
    expect_groff_clean(KESTREL_PLOT_MAN_PAGE);
}

TEST(Install, PutsWhatThePackagesHoldAndTheReadmeLineTakesItAway) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string prefix = scratch.path() + "/prefix";
    const RunResult r = run(KESTREL_CMAKE, {"--install", KESTREL_BUILD_DIR, "--prefix", prefix});
    ASSERT_TRUE(ran_cleanly(r)) << account(r);
    EXPECT_EQ(files_under(prefix), sorted(kInstalled));
    EXPECT_EQ(access((prefix + "/bin/kestrel").c_str(), X_OK), 0);
    EXPECT_EQ(access((prefix + "/bin/kestrel-plot").c_str(), X_OK), 0);
    EXPECT_EQ(gunzip(prefix + "/share/man/man1/kestrel.1.gz"), read_bytes(KESTREL_MAN_PAGE));
    EXPECT_EQ(gunzip(prefix + "/share/man/man1/kestrel-plot.1.gz"),
              read_bytes(KESTREL_PLOT_MAN_PAGE));
    expect_links_resolve(prefix + "/share/doc/kestrel/README.md");
    expect_links_resolve(prefix + "/share/doc/kestrel/docs/README.md");
    // The licence's terms, each line of them, in the copyright file.
    const std::string copyright = read_bytes(prefix + "/share/doc/kestrel/copyright");
    const std::string license = read_bytes(KESTREL_SOURCE_DIR "/LICENSE");
    const size_t terms = license.find("Permission is hereby granted");
    ASSERT_NE(terms, std::string::npos);
    for (const std::string& line : split_lines(license.substr(terms))) {
        if (line.empty()) continue;
        EXPECT_NE(copyright.find("\n " + line + "\n"), std::string::npos) << line;
    }

    const std::string uninstall =
        "(cd ~/.local && rm -rf bin/kestrel bin/kestrel-plot share/man/man1/kestrel*.1.gz "
        "share/doc/kestrel)";
    ASSERT_TRUE(readme_has_command("cmake --install build --prefix ~/.local"));
    ASSERT_TRUE(readme_has_command(uninstall));
    const RunResult removed = run_readme_command(uninstall, {{"~/.local", prefix}});
    ASSERT_TRUE(ran_cleanly(removed)) << account(removed);
    EXPECT_EQ(files_under(prefix), std::vector<std::string>{});
}

TEST(DebianPackage, LintianFindsNoErrorAndNoWarning) {
    if (!on_path("lintian")) GTEST_SKIP() << "lintian not installed (install-deps.sh --tests)";
    if (!on_path("dpkg-deb")) GTEST_SKIP() << "dpkg-dev missing";
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    Packages p;
    ASSERT_TRUE(make_packages(scratch.path() + "/out", "DEB", &p));
    // Errors and warnings both fail it; the info tags (hardening flags Debian's own builds add,
    // a .comment section) are not asked for.
    const RunResult lintian = run("lintian", {"--fail-on", "error,warning", p.deb},
                                  {{"PATH", kSystemPath}, {"LANG", "C.UTF-8"}});
    EXPECT_TRUE(ran_cleanly(lintian)) << account(lintian);
    EXPECT_FALSE(std::regex_search(lintian.out, std::regex("(^|\n)[EW]: "))) << lintian.out;
}

TEST(DebianPackage, HoldsWhatItShouldAndRunsInstalledIntoAScratchRoot) {
#ifdef KESTREL_CROSS_BUILD
    GTEST_SKIP() << "dpkg installs only packages of the host's architecture";
#endif
    if (!on_path("dpkg-deb") || !on_path("dpkg-shlibdeps")) GTEST_SKIP() << "dpkg-dev missing";
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    Packages p;
    ASSERT_TRUE(make_packages(scratch.path() + "/out", "DEB", &p));

    const RunResult list = run("dpkg-deb", {"-c", p.deb});
    ASSERT_TRUE(ran_cleanly(list)) << account(list);
    for (const std::string& path : kInstalled) {
        EXPECT_NE(list.out.find(" ./usr/" + path + "\n"), std::string::npos) << path << "\n"
                                                                             << list.out;
    }
    const std::regex program(R"(-rwxr-xr-x root/root .* \./usr/bin/kestrel(-plot)?\n)");
    EXPECT_EQ(std::distance(std::sregex_iterator(list.out.begin(), list.out.end(), program),
                            std::sregex_iterator()),
              2)
        << list.out;
    const RunResult info = run("dpkg-deb", {"-I", p.deb});
    ASSERT_TRUE(ran_cleanly(info)) << account(info);
    for (const std::string& field :
         {std::string(" Package: kestrel\n"), " Version: " + kVersion + "\n",
          " Architecture: " + p.architecture + "\n", std::string(" Maintainer: ")}) {
        EXPECT_NE(info.out.find(field), std::string::npos) << field << "\n" << info.out;
    }
    // Found by dpkg-shlibdeps: at least the C library, whatever else the build links; and the
    // interpreter kestrel-plot needs.
    for (const char* need : {"libc6", "python3"}) {
        const std::regex depends(std::string(R"(\n Depends: ([^\n]*\b)?)") + need + R"(\b)");
        EXPECT_TRUE(std::regex_search(info.out, depends)) << need << "\n" << info.out;
    }

    // An empty package database of its own: dpkg needs its status file and two folders.
    const std::string root = scratch.path() + "/root";
    const std::string admin = root + "/var/lib/dpkg";
    fs::create_directories(admin + "/updates");
    fs::create_directories(admin + "/info");
    { std::ofstream status(admin + "/status"); }
    // Neither the C library nor Python is in that database: --force-depends lets dpkg configure.
    const RunResult dpkg = run("dpkg",
                               {"--root=" + root, "--log=" + scratch.path() + "/dpkg.log",
                                "--force-not-root", "--force-depends", "-i", p.deb},
                               {{"PATH", kSystemPath}});
    ASSERT_TRUE(ran_cleanly(dpkg)) << account(dpkg);
    EXPECT_EQ(gunzip(root + "/usr/share/doc/kestrel/changelog.gz")
                  .rfind("kestrel (" + kVersion + ") ", 0),
              0u)
        << "the changelog's latest entry is not this version";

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

    const RunResult plot =
        run(root + "/usr/bin/kestrel-plot",
            {"--csv", kPlotFixtures + "/linux_sweep.txt", kPlotFixtures + "/dosbox_sweep.txt"});
    ASSERT_TRUE(ran_cleanly(plot)) << account(plot);
    // A row per test of both reports, under the header.
    const std::vector<std::string> rows = split_lines(plot.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].rfind("report,title,kind,size_kb,", 0), 0u) << rows[0];
    EXPECT_EQ(rows.size(), 1u + 2 * 2 * 12) << plot.out;
    // Its version is the project's.
    const RunResult version = run(root + "/usr/bin/kestrel-plot", {"--version"});
    ASSERT_TRUE(ran_cleanly(version)) << account(version);
    EXPECT_EQ(split_lines(version.out).at(0), "kestrel-plot (Kestrel) " + kVersion);
}

TEST(Tarball, HoldsWhatThePackageHoldsAndTheReadmeLinesPutItInAndTakeItOut) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    Packages p;
    const std::string out = scratch.path() + "/out";
    ASSERT_TRUE(make_packages(out, "TGZ", &p));
    const std::string top = "kestrel-" + kVersion + "-Linux-" KESTREL_PROCESSOR "/";
    const RunResult tar = run("tar", {"-tzf", p.tgz});
    ASSERT_TRUE(ran_cleanly(tar)) << account(tar);
    std::vector<std::string> files;
    for (const std::string& line : split_lines(tar.out)) {
        ASSERT_EQ(line.rfind(top, 0), 0u) << line;
        if (line.back() != '/') files.push_back(line.substr(top.size()));
    }
    EXPECT_EQ(sorted(files), sorted(kInstalled));

    // The README's lines, as written for the x86-64 build, from the top of the tree.
    const std::string install = "sudo tar -xzf build/kestrel-" + kVersion +
                                "-Linux-x86_64.tar.gz -C /usr/local --strip-components=1";
    const std::string uninstall =
        "(cd /usr/local && sudo rm -rf bin/kestrel bin/kestrel-plot "
        "share/man/man1/kestrel*.1.gz share/doc/kestrel)";
    ASSERT_TRUE(readme_has_command(install));
    ASSERT_TRUE(readme_has_command(uninstall));
    const std::string prefix = scratch.path() + "/usr-local";
    fs::create_directories(prefix);
    const std::vector<std::pair<std::string, std::string>> replace = {
        {"build/", out + "/"}, {"/usr/local", prefix}, {"x86_64", KESTREL_PROCESSOR}};
    const RunResult in = run_readme_command(install, replace);
    ASSERT_TRUE(ran_cleanly(in)) << account(in);
    EXPECT_EQ(files_under(prefix), sorted(kInstalled));
    const RunResult removed = run_readme_command(uninstall, replace);
    ASSERT_TRUE(ran_cleanly(removed)) << account(removed);
    EXPECT_EQ(files_under(prefix), std::vector<std::string>{});
}

}  // namespace
