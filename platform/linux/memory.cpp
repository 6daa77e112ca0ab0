// Far memory on Linux: anonymous mappings, written through once so that every page has RAM of
// its own (untouched pages all map one shared zero page, which would make reads look fast).
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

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

far_ptr pf_far_alloc(uint32_t bytes) {
    if (bytes == 0) return nullptr;
    // Writing through more than the free RAM would bring the out-of-memory killer, not a null.
    const uint64_t available = available_ram();
    if (available != 0 && bytes > available) return nullptr;
    const size_t length = (size_t)bytes + HEADER_BYTES;
    void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    memset(map, 0, length);
    memcpy(map, &length, sizeof length);
    return (far_ptr)map + HEADER_BYTES;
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
