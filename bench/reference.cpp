// An independent check on kestrel's figures: the program's own walks over the area, each in
// the tightest loop that can be written around it, timed by clock_gettime(CLOCK_MONOTONIC)
// around whole runs of passes instead of by a tick clock. The measuring loop runs for a set time,
// the overhead loop for the same number of passes, and the net time is the difference, as in
// the program; the gross rate leaves the overhead in.
//
//   kestrel_reference [--size BYTES] [--time SECONDS] [--bandwidth 0|1] [--tests read,write]
//                     [--bits 32|64|128|256|512]
//
// One line per test on standard output:
//   test=read overhead=throughput bits=32 kilobytes=64 passes=N measure_s=T overhead_s=T
//   net_s=T gross_kbps=R rate_kbps=R
// rate_kbps is the net rate. A width that the machine lacks, or one with no twins asked for with
// --bandwidth 1, ends it with status 2 and a line on standard error.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

#include <string>

#include "blocks.h"

namespace {

int64_t now_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// passes walks of the whole area, one after another.
void walk_passes(block_routine* walk, unsigned char* area, block_count blocks, uint64_t passes) {
    for (uint64_t k = 0; k < passes; k++) walk(area, blocks);
}

// The clock is read once per this many passes (about a million blocks at most), so that its
// cost stays out of the measuring loop even for the smallest areas.
uint32_t passes_per_read(uint32_t blocks) {
    if (blocks == 0) return 1000;
    uint32_t n = 1000000 / blocks;
    if (n > 1000) n = 1000;
    return n == 0 ? 1 : n;
}

struct Area {
    unsigned char* map = nullptr;
    size_t length = 0;
    unsigned char* address = nullptr;
};

// Laid out as the program lays its area out: a mapping written once through, a 16-byte header,
// then the area one block further on, so both walk the same offsets within a page; at widths
// above 32 bits back on a 64-byte boundary, as the program's area_start puts it.
bool allocate(uint32_t size, const access_width& width, Area* area) {
    area->length = (size_t)size + 2048 + 16;
    void* map =
        mmap(nullptr, area->length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return false;
    memset(map, 0, area->length);
    area->map = (unsigned char*)map;
    area->address = area->map + 16 + BLOCK_BYTES;
    if (width.bits > 32) area->address -= (uintptr_t)area->address & 63u;
    return true;
}

void release(Area* area) {
    if (area->map != nullptr) munmap(area->map, area->length);
    area->map = nullptr;
}

bool run_test(const char* name, const access_width& width, block_routine* walk,
              block_routine* overhead_walk, const char* overhead_name, uint32_t size,
              double seconds) {
    Area area;
    if (!allocate(size, width, &area)) {
        fprintf(stderr, "kestrel_reference: cannot allocate %u bytes\n", size);
        return false;
    }
    const uint32_t blocks = size / BLOCK_BYTES;
    const uint32_t per_read = passes_per_read(blocks);
    const int64_t limit_ns = (int64_t)(seconds * 1e9);

    uint64_t passes = 0;
    const int64_t start = now_ns();
    int64_t end = start;
    do {
        walk_passes(walk, area.address, (block_count)blocks, per_read);
        passes += per_read;
        end = now_ns();
    } while (end - start < limit_ns);

    const int64_t ohead_start = now_ns();
    walk_passes(overhead_walk, area.address, (block_count)blocks, passes);
    const int64_t ohead_end = now_ns();
    release(&area);

    const double measure_s = (double)(end - start) / 1e9;
    const double ohead_s = (double)(ohead_end - ohead_start) / 1e9;
    const double net_s = measure_s - ohead_s;
    const double kilobytes = (double)blocks;
    const double gross = (double)passes * kilobytes / measure_s;
    const double rate = net_s > 0 ? (double)passes * kilobytes / net_s : 0.0;
    printf(
        "test=%s overhead=%s bits=%u kilobytes=%u passes=%llu measure_s=%.6f overhead_s=%.6f "
        "net_s=%.6f gross_kbps=%.3f rate_kbps=%.3f\n",
        name, overhead_name, (unsigned)width.bits, blocks, (unsigned long long)passes, measure_s,
        ohead_s, net_s, gross, rate);
    fflush(stdout);
    return true;
}

[[noreturn]] void usage() {
    fprintf(stderr,
            "usage: kestrel_reference [--size BYTES] [--time SECONDS] [--bandwidth 0|1]"
            " [--tests read,write] [--bits 32|64|128|256|512]\n");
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

    blocks_prepare();
    const access_width* chosen = nullptr;
    for (int i = 0; i < access_width_count; i++) {
        if (access_widths[i].bits == bits) chosen = &access_widths[i];
    }
    if (chosen == nullptr) usage();
    const access_width& width = *chosen;
    const char* missing = pf_feature_missing(width.needs);
    if (missing != nullptr || (bandwidth && width.lea == nullptr)) {
        fprintf(stderr, "kestrel_reference: %lu-bit accesses need %s\n", bits,
                missing != nullptr ? missing : "a twin for the bandwidth loop");
        return 2;
    }
    block_routine* overhead = bandwidth ? width.lea : width.empty;
    const char* overhead_name = bandwidth ? "bandwidth" : "throughput";
    bool ok = true;
    size_t from = 0;
    while (from <= tests.size()) {
        size_t comma = tests.find(',', from);
        if (comma == std::string::npos) comma = tests.size();
        const std::string test = tests.substr(from, comma - from);
        if (test == "read") {
            ok = run_test("read", width, width.load, overhead, overhead_name, area_size, seconds) &&
                 ok;
        } else if (test == "write") {
            ok = run_test("write", width, width.store, overhead, overhead_name, area_size,
                          seconds) &&
                 ok;
        } else {
            usage();
        }
        from = comma + 1;
    }
    return ok ? 0 : 1;
}
