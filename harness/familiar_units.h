// The run's answer in the units other benchmarks print: decimal megabytes or gigabytes a
// second, with three significant figures, in one line on standard error at the end of a run.
#pragma once

#include <stddef.h>

#include "measure.h"

// A rate of kilobytes (1024 bytes) a second as decimal MB/s, GB/s or TB/s with three
// significant figures, rounded half up: 22417263 gives "23.0 GB/s" (22417263 x 1024 bytes).
// Into out; its length.
PF_REGPARM size_t familiar_rate(char* out, size_t size, integer_rate kilobytes_per_second);

// The latency test's rate, thousands of loads a second, as the time of a load: nanoseconds with
// three significant figures, "1.10 ns". Into out; its length.
PF_REGPARM size_t familiar_latency(char* out, size_t size, integer_rate units_per_second);

// The line for the first count benchmarks of the table: each one measured by its name and
// figure, "kestrel: read 22.4 GB/s, write 14.9 GB/s, latency 1.10 ns", ended by PF_EOL; one whose
// figures are meaningless (no confidence) is left out, a conflicted one marked "(doubtful)". Into
// out; its length, 0 when none is left: a script knows by its absence that the run gave no figure.
size_t familiar_line(char* out, size_t size, const bench_result* results, int count);

// Says the line, if any: at the end of a single run.
void note_familiar(const bench_result* results, int count);
