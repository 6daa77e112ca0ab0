// The processor's caches as sysfs describes them, for pf_cache_levels.
#pragma once

#include <stdint.h>

#include "platform.h"

// Reads the descriptions in one CPU's cache folder (/sys/devices/system/cpu/cpuN/cache): the
// folders index0, index1, ... up to the first that is missing, at most max of them, each with its
// files level, type, size and shared_cpu_list. A file that is missing or unreadable leaves its
// field unknown (0, or PF_CACHE_OTHER). Returns how many it read.
int caches_read(const char* cache_folder, pf_cache* levels, int max);

// sysfs's size text, "48K": kilobytes; a plain number counts bytes, "M" megabytes. 0 when it
// is no size.
uint32_t cache_size_kilobytes(const char* text);
// sysfs's CPU list, "0-3,8,10-11": how many CPUs it names. 0 when it is no list.
uint16_t cpu_list_count(const char* text);

// The coherency line, in bytes, of the first level-1 data or unified cache in one CPU's cache
// folder; 0 when none says.
uint32_t caches_line_bytes(const char* cache_folder);
