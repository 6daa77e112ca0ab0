// KESTREL.COM's reports against texts stored from an earlier build: a change that only reshapes
// the code must leave every figure where it was. With cycles=fixed and the normal core, DOSBox
// 0.74 runs on emulated cycles alone, so each job prints the same bytes every time: its reports
// must match byte for byte. DOSBox-X, even on a Hercules machine, moves a count by one now and
// then when the host is busy (seen: 344730 against 344731 polls): its reports must match in every
// character but the figures, and those within a few parts in 10^5. A change that is meant to
// move a figure stores the texts anew: KESTREL_STORE_REPORTS=1 writes what this build prints over
// them, and the diff shows what moved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dosbox_run.h"
#include "kestrel_expect.h"

namespace {

using kestrel::dostest::DosboxJob;
using kestrel::dostest::DosboxResult;
using kestrel::dostest::Emulator;
using kestrel::dostest::expect_clean_end;

constexpr double kRunTimeout = 120;
constexpr unsigned kCycles = 20000;

struct StoredCase {
    const char* name;  // the stored file's name, without .txt
    Emulator emulator;
    std::vector<std::string> environment;
    const char* arguments;
};

// Short runs that between them reach every path of the report: the bandwidth loop's
// low-confidence path (DOSBox charges a load what its LEA costs), the throughput loop in the
// summary and the detailed form, an area beyond 64 KB, an allocation that fails, a sweep with
// its summary and steps, the help, DOSBox-X with another processor, and the latency test after
// both overhead loops, over a chain within a segment and one across several.
const StoredCase kCases[] = {
    {"default_bandwidth", Emulator::dosbox, {}, ""},
    {"throughput_titled", Emulator::dosbox, {"BMK_MEM_BANDWIDTH=0"}, "Stored  run"},
    {"detail_200k",
     Emulator::dosbox,
     {"BMK_MEM_BANDWIDTH=0", "BMK_DETAIL=1", "BMK_MEM_SIZE=200"},
     ""},
    {"no_area", Emulator::dosbox, {"BMK_MEM_SIZE=900000"}, ""},
    {"sweep_4", Emulator::dosbox, {"BMK_MEM_BANDWIDTH=0", "BMK_MEM_SWEEP=4"}, ""},
    {"help", Emulator::dosbox, {}, "/?"},
    {"dosx_486_detail", Emulator::dosbox_x, {"BMK_MEM_BANDWIDTH=0", "BMK_DETAIL=1"}, ""},
    {"latency_detail_200k",
     Emulator::dosbox,
     {"BMK_MEM_LATENCY=1", "BMK_MEM_BANDWIDTH=0", "BMK_DETAIL=1", "BMK_MEM_SIZE=200"},
     ""},
    {"latency_bandwidth_1k", Emulator::dosbox, {"BMK_MEM_LATENCY=1", "BMK_MEM_SIZE=1"}, ""},
};

std::string stored_path(const StoredCase& c) {
    return std::string(KESTREL_STORED_REPORTS_DIR) + "/" + c.name + ".txt";
}

DosboxJob job_of(const StoredCase& c) {
    DosboxJob job =
        kestrel::dostest::short_kestrel_job(KESTREL_COM, c.environment, kCycles, kRunTimeout);
    if (c.arguments[0] != '\0') job.command_line += std::string(" ") + c.arguments;
    job.emulator = c.emulator;
    if (c.emulator == Emulator::dosbox_x) {
        job.machine = "hercules";  // VGA machines take cycles of their own, not quite repeatably
        job.cputype = "486";
    }
    return job;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// DOSBox-X's figures may stray by this share, three times the spread of its counts seen between
// runs, or by this many units of their last digit: a count of polls that moved by one moves the
// net counts by as much.
constexpr double kDosxFigureTolerance = 2e-5;
constexpr double kDosxLastDigits = 3;

struct PrintedNumber {
    double value;
    double unit;  // of its last digit
};

// The text with every number cut out, and the numbers in order.
std::string without_numbers(const std::string& text, std::vector<PrintedNumber>* numbers) {
    std::string rest;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] >= '0' && text[i] <= '9') {
            std::size_t end = i;
            while (end < text.size() &&
                   ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) {
                end++;
            }
            const std::string digits = text.substr(i, end - i);
            const std::size_t point = digits.find('.');
            double unit = 1;
            for (std::size_t d = point; d != std::string::npos && d + 1 < digits.size(); d++)
                unit /= 10;
            numbers->push_back({std::stod(digits), unit});
            rest += '#';
            i = end;
        } else {
            rest += text[i++];
        }
    }
    return rest;
}

// The same text, every number within tolerance of its stored twin.
bool alike(const std::string& got, const std::string& want, double tolerance) {
    std::vector<PrintedNumber> g, w;
    if (without_numbers(got, &g) != without_numbers(want, &w) || g.size() != w.size()) return false;
    for (std::size_t i = 0; i < g.size(); i++) {
        const double off =
            g[i].value > w[i].value ? g[i].value - w[i].value : w[i].value - g[i].value;
        if (off > tolerance * w[i].value && off > kDosxLastDigits * w[i].unit) return false;
    }
    return true;
}

// The first line where two texts part, for the failure message.
std::string first_difference(const std::string& got, const std::string& want) {
    std::istringstream g(got), w(want);
    std::string gl, wl;
    for (int line = 1;; line++) {
        const bool more_g = static_cast<bool>(std::getline(g, gl));
        const bool more_w = static_cast<bool>(std::getline(w, wl));
        if (!more_g && !more_w) return "same lines, other bytes";
        if (gl != wl || more_g != more_w) {
            return "line " + std::to_string(line) + ":\n  printed: " + (more_g ? gl : "(end)") +
                   "\n  stored:  " + (more_w ? wl : "(end)");
        }
    }
}

TEST(KestrelStoredReports, EveryReportIsByteForByteAsStored) {
    const bool dosbox = kestrel::dostest::dosbox_available();
    const bool dosx = kestrel::dostest::dosboxx_available();
    if (!dosbox) GTEST_SKIP() << "dosbox or timeout not on PATH";
    std::vector<DosboxJob> jobs;
    std::vector<const StoredCase*> cases;
    for (const StoredCase& c : kCases) {
        if (c.emulator == Emulator::dosbox_x && !dosx) continue;
        jobs.push_back(job_of(c));
        cases.push_back(&c);
    }
    const std::vector<DosboxResult> results = kestrel::dostest::run_dosbox_all(jobs);
    const bool store = std::getenv("KESTREL_STORE_REPORTS") != nullptr;
    for (std::size_t i = 0; i < results.size(); i++) {
        const StoredCase& c = *cases[i];
        const DosboxResult& r = results[i];
        SCOPED_TRACE(c.name);
        expect_clean_end(r);
        if (store) {
            std::ofstream(stored_path(c), std::ios::binary) << r.output;
            continue;
        }
        const std::string want = read_file(stored_path(c));
        ASSERT_FALSE(want.empty()) << "nothing stored at " << stored_path(c);
        if (c.emulator == Emulator::dosbox) {
            EXPECT_TRUE(r.output == want) << first_difference(r.output, want);
        } else {
            EXPECT_TRUE(alike(r.output, want, kDosxFigureTolerance))
                << first_difference(r.output, want);
        }
    }
}

}  // namespace
