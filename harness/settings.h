// The settings reader and the harness's own settings, each narrowed and forced into range.
#pragma once

#include "bench_defs.h"

// Reads text as an unsigned decimal number, with C's "%lu" rules pinned to 32 bits: leading
// white space, one optional sign, at least one digit; a value past 4294967295 stops the scan
// at 2147483647 (2147483648 after "-"). FALSE when no digit follows. Where end is given, it
// takes the first character not read.
Boolean scan_unsigned(const char* text, uint32_t* value, const char** end = nullptr);

// The largest tick count the harness works with; longer settings are held at it.
#define TICKS_MAX 2147483647L

double ticks_per_second(uint16_t scale);  // the harness's figure, from the unrounded divisor
// seconds * ticks_per_sec + 0.5, truncated; held at TICKS_MAX.
int32_t seconds_to_ticks(int32_t seconds, double ticks_per_sec);

// The largest sweep in kilobytes: a bigger area's size in bytes no longer fits 32 bits.
#define SWEEP_LARGEST_KB 4194303
