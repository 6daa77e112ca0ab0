// The processor's caches, read from sysfs for the first CPU that the process may run on.
#include "caches.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "workers.h"

// Turns the small text files in a CPU's sysfs cache folder into numbers, either a table of cache
// levels or a single line size. The pf_ entry points get one CPU from workers_mask_cpus, build its
// folder path and hand it to caches_read or caches_line_bytes. Both walk index0, index1 and so on,
// fetch each file with read_line and parse it strictly, so text with anything left over counts as
// unknown. Nothing is kept between calls.
#define SYSFS_CPUS "/sys/devices/system/cpu"

// The first line of a small file, without its line end; false when it can't be read.
static bool read_line(const char* folder, const char* name, char* line, size_t size) {
    char path[512];
    // snprintf returns the length it wanted, so a result of the buffer's size or more means a
    // cut-off path, which could name another file.
    if (snprintf(path, sizeof path, "%s/%s", folder, name) >= (int)sizeof path) return false;
    FILE* file = fopen(path, "r");
    if (file == nullptr) return false;
    const bool read = fgets(line, (int)size, file) != nullptr;
    fclose(file);
    // Without a line end strcspn gives the full length, and the store only rewrites the
    // terminator.
    if (read) line[strcspn(line, "\n")] = '\0';
    return read;
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits at *text, moved past; false when there are none or they pass limit.
static bool read_number(const char** text, uint64_t limit, uint64_t* value) {
    if (!is_digit(**text)) return false;
    uint64_t number = 0;
    for (; is_digit(**text); (*text)++) {
        number = number * 10 + (uint64_t)(**text - '0');
        // Checked after each digit, so number is within limit before the next multiplication; with
        // limits up to UINT32_MAX, 64 bits can't overflow.
        if (number > limit) return false;
    }
    *value = number;
    return true;
}

uint32_t cache_size_kilobytes(const char* text) {
    uint64_t number;
    if (!read_number(&text, UINT32_MAX, &number)) return 0;
    uint64_t kilobytes;
    if (strcmp(text, "K") == 0) {
        kilobytes = number;
    } else if (strcmp(text, "M") == 0) {
        kilobytes = number * 1024;
    } else if (strcmp(text, "G") == 0) {
        kilobytes = number * 1024 * 1024;
    } else if (*text == '\0') {
        kilobytes = number / 1024;
    } else {
        return 0;
    }
    // "4096G" gives 4294967296 kilobytes, one more than UINT32_MAX, and so 0.
    return kilobytes > UINT32_MAX ? 0 : (uint32_t)kilobytes;
}

uint16_t cpu_list_count(const char* text) {
    uint64_t count = 0;
    for (;;) {
        uint64_t first, last;
        if (!read_number(&text, UINT16_MAX, &first)) return 0;
        last = first;
        if (*text == '-') {
            text++;
            if (!read_number(&text, UINT16_MAX, &last) || last < first) return 0;
        }
        // Both ends count: "0-3,8,10-11" adds 4, 1 and 2, giving 7. Overlapping ranges are counted
        // twice.
        count += last - first + 1;
        if (count > UINT16_MAX) return 0;
        if (*text == '\0') return (uint16_t)count;
        // After a comma the loop demands another number, so a trailing comma makes the whole list
        // 0.
        if (*text++ != ',') return 0;
    }
}

static pf_cache_kind kind_named(const char* type) {
    if (strcmp(type, "Data") == 0) return PF_CACHE_DATA;
    if (strcmp(type, "Unified") == 0) return PF_CACHE_UNIFIED;
    return PF_CACHE_OTHER;
}

int caches_read(const char* cache_folder, pf_cache* levels, int max) {
    int count = 0;
    for (; count < max; count++) {
        char folder[512];
        snprintf(folder, sizeof folder, "%s/index%d", cache_folder, count);
        struct stat entry;
        if (stat(folder, &entry) != 0 || !S_ISDIR(entry.st_mode)) break;

        pf_cache* c = &levels[count];
        // Cleared first, because each read below stores its field only on success.
        memset(c, 0, sizeof *c);
        char line[256];
        uint64_t level;
        const char* at = line;
        if (read_line(folder, "level", line, sizeof line) && read_number(&at, 255, &level) &&
            *at == '\0') {
            c->level = (uint8_t)level;
        }
        if (read_line(folder, "type", line, sizeof line)) c->kind = kind_named(line);
        if (read_line(folder, "size", line, sizeof line)) c->kilobytes = cache_size_kilobytes(line);
        if (read_line(folder, "shared_cpu_list", line, sizeof line)) {
            c->sharing = cpu_list_count(line);
        }
    }
    return count;
}

int pf_cache_levels(pf_cache* levels, int max) {
    int first;  // worker 0's CPU
    if (workers_mask_cpus(&first, 1) == 0) return 0;
    char folder[64];
    snprintf(folder, sizeof folder, SYSFS_CPUS "/cpu%d/cache", first);
    return caches_read(folder, levels, max);
}

uint32_t caches_line_bytes(const char* cache_folder) {
    for (int index = 0;; index++) {
        char folder[512], line[64];
        snprintf(folder, sizeof folder, "%s/index%d", cache_folder, index);
        // The loop's only bound: the first index without a readable level ends the search.
        if (!read_line(folder, "level", line, sizeof line)) return 0;
        if (strcmp(line, "1") != 0) continue;
        if (!read_line(folder, "type", line, sizeof line)) continue;
        // Passes over a level-1 instruction cache, whose type kind_named maps to PF_CACHE_OTHER.
        if (kind_named(line) == PF_CACHE_OTHER) continue;
        const char* at = line;
        uint64_t bytes;
        if (!read_line(folder, "coherency_line_size", line, sizeof line)) return 0;
        return read_number(&at, UINT32_MAX, &bytes) && *at == '\0' ? (uint32_t)bytes : 0;
    }
}

uint32_t pf_cache_line_bytes(void) {
    int first;  // worker 0's CPU
    if (workers_mask_cpus(&first, 1) == 0) return 0;
    char folder[64];
    snprintf(folder, sizeof folder, SYSFS_CPUS "/cpu%d/cache", first);
    return caches_line_bytes(folder);
}
