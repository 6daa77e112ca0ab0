// Far memory on Linux: anonymous mappings, written through once so that every page has RAM of
// its own (untouched pages all map one shared zero page, which would make reads look fast).
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "memory.h"

#include "platform.h"

// Each mapping starts with its own length, 16 bytes before the address handed out.
#define HEADER_BYTES 16

// RAM the kernel could give without swapping, in bytes; 0 when it doesn't say.
static uint64_t available_ram(void) {
    FILE* meminfo = fopen("/proc/meminfo", "r");
    if (meminfo == nullptr) return 0;
    char line[128];
    unsigned long long kilobytes = 0;
    while (fgets(line, sizeof line, meminfo) != nullptr) {
        if (sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1) break;
    }
    fclose(meminfo);
    return (uint64_t)kilobytes * 1024;
}

// Writing through more than the free RAM would bring the out-of-memory killer, not a null.
static bool beyond_ram(uint32_t bytes) {
    const uint64_t available = available_ram();
    return available != 0 && bytes > available;
}

// Writes the mapping through and puts its length in its header.
static far_ptr hand_out(void* map, size_t length, size_t written) {
    memset(map, 0, written);
    memcpy(map, &length, sizeof length);
    return (far_ptr)map + HEADER_BYTES;
}

far_ptr pf_far_alloc(uint32_t bytes) {
    if (bytes == 0 || beyond_ram(bytes)) return nullptr;
    const size_t length = (size_t)bytes + HEADER_BYTES;
    void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    return hand_out(map, length, length);
}

#define THP_FOLDER "/sys/kernel/mm/transparent_hugepage"

// The huge page that the kernel gives a mapping that asks through madvise, in bytes; 0 when it
// gives none ("[never]", or no such setting).
static size_t huge_page_bytes(void) {
    char line[128] = "";
    FILE* enabled = fopen(THP_FOLDER "/enabled", "r");
    if (enabled == nullptr) return 0;
    const bool read = fgets(line, sizeof line, enabled) != nullptr;
    fclose(enabled);
    if (!read || (strstr(line, "[always]") == nullptr && strstr(line, "[madvise]") == nullptr)) {
        return 0;
    }
    unsigned long long bytes = 0;
    FILE* size = fopen(THP_FOLDER "/hpage_pmd_size", "r");
    if (size == nullptr) return 0;
    if (fscanf(size, "%llu", &bytes) != 1) bytes = 0;
    fclose(size);
    return (bytes & (bytes - 1)) == 0 ? (size_t)bytes : 0;
}

far_ptr pf_far_alloc_huge(uint32_t bytes) {
    const size_t huge = huge_page_bytes();
    if (huge == 0) return pf_far_alloc(bytes);
    if (bytes == 0 || beyond_ram(bytes)) return nullptr;
    // Whole huge pages from a boundary of one: a mapping past a page's end would get small
    // pages there. What lies around the aligned part is given back at once.
    const size_t written = (size_t)bytes + HEADER_BYTES;
    const size_t length = (written + huge - 1) & ~(huge - 1);
    unsigned char* map = (unsigned char*)mmap(nullptr, length + huge, PROT_READ | PROT_WRITE,
                                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == (unsigned char*)MAP_FAILED) return nullptr;
    unsigned char* start = (unsigned char*)(((uintptr_t)map + huge - 1) & ~(uintptr_t)(huge - 1));
    if (start != map) munmap(map, (size_t)(start - map));
    munmap(start + length, huge - (size_t)(start - map));
    madvise(start, length, MADV_HUGEPAGE);  // a refusal leaves small pages, as pf_far_alloc's
    return hand_out(start, length, written);
}

bool pf_pages_of(far_ptr block, pf_pages* pages) {
    FILE* smaps = fopen("/proc/self/smaps", "r");
    if (smaps == nullptr) return false;
    const uintptr_t at = (uintptr_t)block;
    char line[256];
    bool inside = false, found = false;
    unsigned long long kilobytes;
    pages->page_kilobytes = (uint32_t)(sysconf(_SC_PAGESIZE) / 1024);
    pages->huge_page_kilobytes = (uint32_t)(huge_page_bytes() / 1024);
    pages->huge_kilobytes = 0;
    while (fgets(line, sizeof line, smaps) != nullptr) {
        unsigned long long first, end;
        if (sscanf(line, "%llx-%llx ", &first, &end) == 2) {
            if (inside) break;  // the next mapping
            inside = at >= first && at < end;
        } else if (inside && sscanf(line, "AnonHugePages: %llu kB", &kilobytes) == 1) {
            pages->huge_kilobytes = (uint32_t)kilobytes;
            found = true;
        }
    }
    fclose(smaps);
    return found;
}

uint32_t memory_share(uint64_t available, uint16_t count) {
    if (available == 0) available = UINT32_MAX;  // unknown: let the allocation tell
    const uint64_t share = available / (count == 0 ? 1 : count);
    return share > UINT32_MAX ? UINT32_MAX : (uint32_t)share;
}

uint32_t pf_far_largest(uint16_t count) { return memory_share(available_ram(), count); }

void pf_far_free(far_ptr block) {
    if (block == nullptr) return;
    unsigned char* map = block - HEADER_BYTES;
    size_t length;
    memcpy(&length, map, sizeof length);
    munmap(map, length);
}
