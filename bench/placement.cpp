// The placement probe: how fast a walk's code runs wherever it lies. Each candidate's code is
// put in executable memory of its own at 0, 64, ..., (shifts - 1) * 64 bytes past a page
// boundary and called there, over an area laid out as the program lays out its own, and timed
// with clock_gettime(CLOCK_MONOTONIC):
//   kestrel  the program's walk for the area as it would run it: the walk as built, copied
//            byte for byte (the code is position independent), or the lines written at run
//            time for an area that the core's own caches hold (memtests/walk_writer.h)
//   built    the walk as built, copied, whatever the area
//   plain    kestrel_reference's plain loop (plain_*.S), copied
//   tripN    on x86-64, a loop of the form the walks had before, N blocks a turn (1, 2, 4, 8,
//            16 or 32; trips_x86_64.S), copied; trip2len7 and trip2len8, 32 bits only, the same
//            with 7 and 8 bytes an access. The area's blocks must be a multiple of N.
//   turnN    on x86-64, stores of 256 or 512 bits only, N (4, 8 or 16) accesses a turn, less
//            than a block, as likwid-bench's store kernels turn.
// The rounds alternate the order of the candidates, placement by placement.
//
//   kestrel_placement --bits N --test read|write --size BYTES [--shifts 16] [--time SECONDS]
//                     [--rounds 7] [--walks kestrel,plain,...]
//
// One line per round, placement and candidate on standard output:
//   walk=kestrel shift=64 round=1 bits=32 test=read kilobytes=65536 rate_kbps=R
// A width that the machine lacks ends it with status 2 and a line on standard error.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

#include <string>
#include <vector>

#include "mem_area.h"
#include "plain.h"
#include "walk_writer.h"

#if defined(__x86_64__)
// The loops of trips_x86_64.S, by name.
extern "C" {
#define TRIP_LOOP(name)                          \
    void name(unsigned char*, int32_t, int32_t); \
    extern const unsigned char name##_end[];
#define TRIP_WIDTH(trip, bits) TRIP_LOOP(trip##_##bits##_load) TRIP_LOOP(trip##_##bits##_store)
#define TRIP_WIDTHS(trip) \
    TRIP_WIDTH(trip, 32)  \
    TRIP_WIDTH(trip, 64) TRIP_WIDTH(trip, 128) TRIP_WIDTH(trip, 256) TRIP_WIDTH(trip, 512)
TRIP_WIDTHS(trip1)
TRIP_WIDTHS(trip2)
TRIP_WIDTHS(trip4)
TRIP_WIDTHS(trip8)
TRIP_WIDTHS(trip16)
TRIP_WIDTHS(trip32)
TRIP_WIDTH(trip2len7, 32)
TRIP_WIDTH(trip2len8, 32)
TRIP_LOOP(turn4_256_store)
TRIP_LOOP(turn8_256_store)
TRIP_LOOP(turn16_256_store)
TRIP_LOOP(turn4_512_store)
TRIP_LOOP(turn8_512_store)
TRIP_LOOP(turn16_512_store)
}
#endif

namespace {

struct TripLoop {
    const char* name;
    unsigned bits;
    unsigned trip;  // blocks a turn
    block_routine* load;
    const unsigned char* load_end;
    block_routine* store;
    const unsigned char* store_end;
};
#define TRIP_ENTRY(name, trip, bits)                                                              \
    {                                                                                             \
#name, bits, trip, name##_##bits##_load, name##_##bits##_load_end, name##_##bits##_store, \
            name##_##bits##_store_end                                                             \
    }
#define TRIP_ENTRIES(name, trip)                                                         \
    TRIP_ENTRY(name, trip, 32), TRIP_ENTRY(name, trip, 64), TRIP_ENTRY(name, trip, 128), \
        TRIP_ENTRY(name, trip, 256), TRIP_ENTRY(name, trip, 512)
#define STORE_TURN(name, bits) \
    { #name, bits, 1, nullptr, nullptr, name##_##bits##_store, name##_##bits##_store_end }
const TripLoop kTrips[] = {
#if defined(__x86_64__)
    TRIP_ENTRIES(trip1, 1),
    TRIP_ENTRIES(trip2, 2),
    TRIP_ENTRIES(trip4, 4),
    TRIP_ENTRIES(trip8, 8),
    TRIP_ENTRIES(trip16, 16),
    TRIP_ENTRIES(trip32, 32),
    TRIP_ENTRY(trip2len7, 2, 32),
    TRIP_ENTRY(trip2len8, 2, 32),
    // Stores only, turns shorter than a block: no loads.
    STORE_TURN(turn4, 256),
    STORE_TURN(turn8, 256),
    STORE_TURN(turn16, 256),
    STORE_TURN(turn4, 512),
    STORE_TURN(turn8, 512),
    STORE_TURN(turn16, 512),
#endif
    {nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr},
};

const TripLoop* trip_named(const std::string& name, unsigned bits) {
    for (const TripLoop& t : kTrips) {
        if (t.name != nullptr && name == t.name && t.bits == bits) return &t;
    }
    return nullptr;
}

int64_t now_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

constexpr size_t kPage = 4096;
constexpr size_t kStep = 64;

// One candidate at one placement: its code, sealed, and how to call it.
struct Placed {
    std::string walk;
    size_t shift = 0;
    unsigned char* map = nullptr;
    size_t map_bytes = 0;
    unsigned char* code = nullptr;
    bool is_plain = false;
};

// Executable memory with the code at shift bytes past its first page, written by put.
template <typename Put>
bool place(Placed* p, size_t bytes, Put put) {
    p->map_bytes = (p->shift + bytes + kPage - 1) / kPage * kPage + kPage;
    void* map =
        mmap(nullptr, p->map_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return false;
    p->map = (unsigned char*)map;
    memset(p->map, 0xCC, p->map_bytes);
    p->code = p->map + p->shift;
    if (!put(p->code)) return false;
    __builtin___clear_cache((char*)p->map, (char*)p->map + p->map_bytes);
    return mprotect(p->map, p->map_bytes, PROT_READ | PROT_EXEC) == 0;
}

// Runs the candidate over the area for about seconds; its rate in KB/s.
double time_it(const Placed& p, unsigned char* area, int32_t blocks, double seconds) {
    const uint32_t per_read = (uint32_t)(blocks >= 1000000 ? 1 : 1000000 / blocks);
    const int64_t limit = (int64_t)(seconds * 1e9);
    uint64_t passes = 0;
    const int64_t start = now_ns();
    int64_t end = start;
    do {
        if (p.is_plain) {
            plain_loop* loop = reinterpret_cast<plain_loop*>(reinterpret_cast<uintptr_t>(p.code));
            for (uint32_t k = 0; k < per_read; k++) loop(area, blocks);
        } else {
            block_routine* walk =
                reinterpret_cast<block_routine*>(reinterpret_cast<uintptr_t>(p.code));
            walk(area, blocks, (int32_t)per_read);
        }
        passes += per_read;
        end = now_ns();
    } while (end - start < limit);
    return (double)passes * blocks / ((double)(end - start) / 1e9);
}

[[noreturn]] void usage() {
    fprintf(stderr,
            "usage: kestrel_placement --bits N --test read|write --size BYTES [--shifts 16]"
            " [--time SECONDS] [--rounds 7] [--walks kestrel,built,plain]\n");
    exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    unsigned bits = 32;
    std::string test = "read", walks = "kestrel,plain";
    unsigned long long size = 64ull << 20;
    int shifts = 16, rounds = 7;
    double seconds = 0.2;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) usage();
        const char* value = argv[++i];
        if (arg == "--bits") {
            bits = (unsigned)strtoul(value, nullptr, 10);
        } else if (arg == "--test") {
            test = value;
        } else if (arg == "--size") {
            size = strtoull(value, nullptr, 10);
        } else if (arg == "--shifts") {
            shifts = atoi(value);
        } else if (arg == "--time") {
            seconds = strtod(value, nullptr);
        } else if (arg == "--rounds") {
            rounds = atoi(value);
        } else if (arg == "--walks") {
            walks = value;
        } else {
            usage();
        }
    }
    if (size < BLOCK_BYTES || size > 0xFFFFF7FFull || shifts < 1 || shifts * kStep > kPage ||
        rounds < 1 || seconds <= 0 || (test != "read" && test != "write"))
        usage();

    const access_width* width = nullptr;
    for (int i = 0; i < access_width_count; i++) {
        if (access_widths[i].bits == bits) width = &access_widths[i];
    }
    const plain_width* plain = plain_width_of(bits);
    if (width == nullptr || plain == nullptr) usage();
    const char* missing = pf_feature_missing(width->needs);
    if (missing != nullptr) {
        fprintf(stderr, "kestrel_placement: %u-bit accesses need %s\n", bits, missing);
        return 2;
    }
    access_width_chosen = width;

    const uint32_t area_bytes = (uint32_t)(size / BLOCK_BYTES * BLOCK_BYTES);
    const int32_t blocks = (int32_t)(area_bytes / BLOCK_BYTES);
    const far_ptr alloc = pf_far_alloc(area_bytes + AREA_SLACK);
    if (alloc == nullptr) {
        fprintf(stderr, "kestrel_placement: cannot allocate %u bytes\n", area_bytes);
        return 1;
    }
    unsigned char* const area = area_in(alloc);

    const bool read = test == "read";
    block_routine* built = read ? width->load : width->store;
    plain_loop* plain_code = read ? plain->load : plain->store;
    const unsigned char* plain_end = read ? plain->load_end : plain->store_end;
    pf_cache levels[8];
    const walk_plan plan = plan_walk(blocks, (uint16_t)bits,
                                     private_cache_kilobytes(levels, pf_cache_levels(levels, 8)));

    std::vector<Placed> placed;
    size_t from = 0;
    while (from <= walks.size()) {
        size_t comma = walks.find(',', from);
        if (comma == std::string::npos) comma = walks.size();
        const std::string name = walks.substr(from, comma - from);
        from = comma + 1;
        for (int s = 0; s < shifts; s++) {
            Placed p;
            p.walk = name;
            p.shift = (size_t)s * kStep;
            bool ok = false;
            const bool written = name == "kestrel" && plan.unit != WALK_AS_BUILT;
            if (name == "plain") {
                p.is_plain = true;
                const size_t bytes =
                    (size_t)(plain_end - reinterpret_cast<const unsigned char*>(plain_code));
                ok = place(&p, bytes, [&](unsigned char* at) {
                    memcpy(at, reinterpret_cast<const void*>(plain_code), bytes);
                    return true;
                });
            } else if (written) {
                const size_t bytes = walk_code_bytes(built, (uint16_t)bits, plan, blocks);
                ok = place(&p, bytes, [&](unsigned char* at) {
                    return write_walk(at, bytes, built, (uint16_t)bits, plan, blocks) == bytes;
                });
            } else if (const TripLoop* trip = trip_named(name, bits)) {
                if (blocks % (int32_t)trip->trip != 0) usage();
                block_routine* loop = read ? trip->load : trip->store;
                const unsigned char* end = read ? trip->load_end : trip->store_end;
                if (loop == nullptr) usage();
                const size_t bytes = (size_t)(end - reinterpret_cast<const unsigned char*>(loop));
                ok = place(&p, bytes, [&](unsigned char* at) {
                    memcpy(at, reinterpret_cast<const void*>(loop), bytes);
                    return true;
                });
            } else if (name == "kestrel" || name == "built") {
                const size_t bytes = built_walk_bytes(built, (uint16_t)bits);
                ok = bytes != 0 && place(&p, bytes, [&](unsigned char* at) {
                         memcpy(at, reinterpret_cast<const void*>(built), bytes);
                         return true;
                     });
            } else {
                usage();
            }
            if (!ok) {
                fprintf(stderr, "kestrel_placement: cannot place %s at %zu\n", name.c_str(),
                        p.shift);
                return 1;
            }
            placed.push_back(p);
        }
    }

    const size_t per_shift = placed.size() / (size_t)shifts;
    for (int round = 0; round < rounds; round++) {
        for (int s = 0; s < shifts; s++) {
            for (size_t k = 0; k < per_shift; k++) {
                // Candidate k + round of this placement: every order in turn.
                const Placed& p = placed[((k + (size_t)round) % per_shift) * (size_t)shifts + s];
                const double rate = time_it(p, area, blocks, seconds);
                printf("walk=%s shift=%zu round=%d bits=%u test=%s kilobytes=%d rate_kbps=%.3f\n",
                       p.walk.c_str(), p.shift, round + 1, bits, test.c_str(), blocks, rate);
                fflush(stdout);
            }
        }
    }
    pf_far_free(alloc);
    return 0;
}
