// An independent check on kestrel's figures: the same 256 loads or stores per 1 KB block at the
// same width, in a plain loop of its own (plain_*.S: one block a turn, the assembler's shortest
// encodings) that shares nothing with the program's walks, timed by clock_gettime
// (CLOCK_MONOTONIC) around whole runs of passes over the area instead of by a tick clock. The
// area is laid out as the program lays out its own, by the program's allocator and its header
// (mem_area.h). The loop runs for a set time and its rate is the plain one: the loop's own
// bookkeeping, which an out-of-order core runs beside the accesses, stays in, and nothing is
// subtracted.
//
//   kestrel_reference [--size BYTES] [--time SECONDS] [--tests read,write]
//                     [--bits 32|64|128|256|512] [--bandwidth 0]
//
// One line per test on standard output:
//   test=read overhead=none bits=32 kilobytes=64 passes=N measure_s=T overhead_s=0.000000
//   net_s=T gross_kbps=R rate_kbps=R
// (rate_kbps and gross_kbps are the same figure; overhead_s is 0: there is no overhead loop). A
// width that the machine lacks, or --bandwidth 1 (the plain loop has no twins), ends it with
// status 2 and a line on standard error.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "mem_area.h"
#include "plain.h"

// The width that area_start aligns for: the reference's own, not the program's table.
static access_width layout_width = {32, PF_FEATURE_NONE, nullptr, nullptr, nullptr, nullptr};
const access_width* access_width_chosen = &layout_width;

namespace {

int64_t now_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// The clock is read once per this many passes (about a million blocks at most), so that its
// cost stays out of the loop even for the smallest areas.
uint32_t passes_per_read(uint32_t blocks) {
    uint32_t n = 1000000 / blocks;
    if (n > 1000) n = 1000;
    return n == 0 ? 1 : n;
}

bool run_test(const char* name, unsigned bits, plain_loop* loop, uint32_t size, double seconds) {
    const far_ptr alloc = pf_far_alloc(size + AREA_SLACK);
    if (alloc == nullptr) {
        fprintf(stderr, "kestrel_reference: cannot allocate %u bytes\n", size);
        return false;
    }
    unsigned char* const area = area_in(alloc);
    const uint32_t blocks = size / BLOCK_BYTES;
    const uint32_t per_read = passes_per_read(blocks);
    const int64_t limit_ns = (int64_t)(seconds * 1e9);

    uint64_t passes = 0;
    const int64_t start = now_ns();
    int64_t end = start;
    do {
        for (uint32_t k = 0; k < per_read; k++) loop(area, (int32_t)blocks);
        passes += per_read;
        end = now_ns();
    } while (end - start < limit_ns);
    pf_far_free(alloc);

    const double measure_s = (double)(end - start) / 1e9;
    const double rate = (double)passes * (double)blocks / measure_s;
    printf(
        "test=%s overhead=none bits=%u kilobytes=%u passes=%llu measure_s=%.6f "
        "overhead_s=0.000000 net_s=%.6f gross_kbps=%.3f rate_kbps=%.3f\n",
        name, bits, blocks, (unsigned long long)passes, measure_s, measure_s, rate, rate);
    fflush(stdout);
    return true;
}

[[noreturn]] void usage() {
    fprintf(stderr,
            "usage: kestrel_reference [--size BYTES] [--time SECONDS] [--tests read,write]"
            " [--bits 32|64|128|256|512] [--bandwidth 0]\n");
    exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long size = 65536;
    double seconds = 10;
    bool bandwidth = false;
    std::string tests = "read,write";
    unsigned long bits = 32;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) usage();
        const char* value = argv[++i];
        if (arg == "--size") {
            size = strtoull(value, nullptr, 10);
        } else if (arg == "--time") {
            seconds = strtod(value, nullptr);
        } else if (arg == "--bandwidth") {
            bandwidth = strtoul(value, nullptr, 10) != 0;
        } else if (arg == "--bits") {
            bits = strtoul(value, nullptr, 10);
        } else if (arg == "--tests") {
            tests = value;
        } else {
            usage();
        }
    }
    if (size < BLOCK_BYTES || size > 0xFFFFF7FFull || seconds <= 0) usage();
    const uint32_t area_size = (uint32_t)(size / BLOCK_BYTES * BLOCK_BYTES);

    const plain_width* width = plain_width_of((unsigned)bits);
    if (width == nullptr) usage();
    const char* missing = pf_feature_missing(width->needs);
    if (missing != nullptr || bandwidth) {
        fprintf(stderr, "kestrel_reference: %lu-bit accesses need %s\n", bits,
                missing != nullptr ? missing : "twins, which the plain loop has not");
        return 2;
    }
    layout_width.bits = width->bits;
    bool ok = true;
    size_t from = 0;
    while (from <= tests.size()) {
        size_t comma = tests.find(',', from);
        if (comma == std::string::npos) comma = tests.size();
        const std::string test = tests.substr(from, comma - from);
        if (test == "read") {
            ok = run_test("read", width->bits, width->load, area_size, seconds) && ok;
        } else if (test == "write") {
            ok = run_test("write", width->bits, width->store, area_size, seconds) && ok;
        } else {
            usage();
        }
        from = comma + 1;
    }
    return ok ? 0 : 1;
}
