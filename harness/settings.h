// The settings reader and the harness's own settings, each narrowed and forced into range.
#pragma once

#include "bench_defs.h"

// Reads text as an unsigned decimal number, with C's "%lu" rules pinned to 32 bits: leading
// white space, one optional sign, at least one digit; a value past 4294967295 stops the scan
// at 2147483647 (2147483648 after "-"). FALSE when no digit follows.
Boolean scan_unsigned(const char* text, uint32_t* value);

// The largest tick count the harness works with; longer settings are held at it.
#define TICKS_MAX 2147483647L

uint16_t tick_scale_setting(uint32_t raw);  // low 16 bits; 0 becomes 1, above 32768 becomes 32768
double ticks_per_second(uint16_t scale);    // the harness's figure, from the unrounded divisor
int16_t test_time_setting(uint32_t raw);    // low 16 bits, signed; below 1 becomes 1
int32_t delay_time_setting(uint32_t raw);   // all 32 bits, signed; below 1 becomes 1
// seconds * ticks_per_sec + 0.5, truncated; held at TICKS_MAX.
int32_t seconds_to_ticks(int32_t seconds, double ticks_per_sec);

// The largest sweep in kilobytes: a bigger area's size in bytes no longer fits 32 bits.
#define SWEEP_LARGEST_KB 4194303u
// BMK_MEM_SWEEP, all 32 bits: 0 for no sweep, else the largest area in kilobytes, held at
// SWEEP_LARGEST_KB.
uint32_t sweep_setting(uint32_t raw);
// BMK_SWEEP_TICKS, all 32 bits, signed: the whole ticks of each measuring loop of a sweep, in
// place of BMK_TEST_TIME's seconds; 0 (or below) leaves them to BMK_TEST_TIME. A whole second is
// the shortest test BMK_TEST_TIME gives, and a sweep has 72 and more.
int32_t sweep_ticks_setting(uint32_t raw);
