// The note on a test area that a cache holds: a single run's default 64 KB sits in the L2 cache of
// nearly every machine of today, and its figure is that cache's, not RAM's. Built only where the
// platform describes the caches.
#include "mem_area.h"
#include "notes.h"

#include "note_lines.h"
#include "platform.h"

// More levels than any processor describes for one CPU.
#define CACHE_LEVELS_MAX 16

// The area suggested for RAM: 256 MB, or eight times the largest cache where that is more, up to
// 2 GB (in kilobytes).
#define RAM_AREA_KB 262144u
#define RAM_AREA_KB_MAX 2097152u
#define RAM_AREA_CACHE_FACTOR 8

static bool holds_data(const pf_cache* c) {
    return c->kind == PF_CACHE_DATA || c->kind == PF_CACHE_UNIFIED;
}

// The lowest named level of data or unified cache that holds kilobytes (the smaller of two at
// one level); null when none does.
static const pf_cache* smallest_holding(const pf_cache* levels, int count, uint32_t kilobytes) {
    const pf_cache* best = nullptr;
    for (int i = 0; i < count; i++) {
        const pf_cache* c = &levels[i];
        if (!holds_data(c) || c->level == 0 || c->kilobytes < kilobytes) continue;
        if (best == nullptr || c->level < best->level ||
            (c->level == best->level && c->kilobytes < best->kilobytes)) {
            best = c;
        }
    }
    return best;
}

static uint32_t ram_area_kilobytes(const pf_cache* levels, int count) {
    uint32_t largest = 0;
    for (int i = 0; i < count; i++) {
        if (holds_data(&levels[i]) && levels[i].kilobytes > largest) largest = levels[i].kilobytes;
    }
    uint32_t area = RAM_AREA_KB;
    while (area < RAM_AREA_KB_MAX && area / RAM_AREA_CACHE_FACTOR < largest) area *= 2;
    return area;
}

size_t cache_note_text(char* out, size_t size, const pf_cache* levels, int count,
                       uint32_t area_kilobytes) {
    if (size == 0) return 0;
    out[0] = '\0';
    // An area with no block reads nothing at all, from a cache or from anywhere.
    if (area_kilobytes == 0) return 0;
    const pf_cache* c = smallest_holding(levels, count, area_kilobytes + AREA_SLACK / 1024);
    if (c == nullptr) return 0;
    // Held by this processor alone, the area stays in it; shared, the others may push it out.
    const bool alone = c->sharing == 1;
    char shared[40] = "";
    if (c->sharing > 1) {
        pf_snprintf(shared, sizeof shared, ", shared by %u processors", (unsigned)c->sharing);
    }
    const uint32_t ram = ram_area_kilobytes(levels, count);
    const int written = pf_snprintf(
        out, size,
        PF_SAY_PREFIX
        "the %lu KB area %s this processor's %lu KB L%u cache%s: this %s a cache "
        "figure; " PF_SET "BMK_MEM_SIZE=%lu measures RAM, " PF_SET "BMK_MEM_SWEEP=%lu every level.",
        (unsigned long)area_kilobytes, alone ? "fits in" : "may fit in",
        (unsigned long)c->kilobytes, (unsigned)c->level, shared, alone ? "is" : "may be",
        (unsigned long)ram * 1024, (unsigned long)ram);
    if (written < 0) return 0;
    return note_lines(out, size);
}

void note_cache_fit(void) {
    pf_cache levels[CACHE_LEVELS_MAX];
    const int count = pf_cache_levels(levels, CACHE_LEVELS_MAX);
    block_count blocks;
    const uint32_t area = mem_size_setting(&blocks);
    char text[256];
    if (cache_note_text(text, sizeof text, levels, count, area / 1024) > 0) pf_say(text);
}
