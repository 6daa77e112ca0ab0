// printf subset of the MS-DOS runtime: freestanding, no libc, same source on the host for its test.
#ifndef KESTREL_PLATFORM_DOS_FORMAT_H
#define KESTREL_PLATFORM_DOS_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

// Conversions: %s %c %d %u %ld %lu %% and %f on doubles with precision 0..9 (default 6).
// Flags - 0 + and space, a decimal field width; a precision also on integers (minimum
// digits) and %s (maximum characters). Output is byte for byte what glibc prints.
// Anything else (another conversion, a second length modifier, %f with a precision above 9)
// is copied through as the literal conversion text; only %f of those still consumes its double.

typedef void (*fmt_put)(void* ctx, char c);

// Formats fmt like printf for the subset above, handing each character to put; returns the count.
int fmt_vformat(fmt_put put, void* ctx, const char* fmt, va_list ap);

// snprintf semantics: writes at most cap-1 characters and a NUL (nothing when cap is 0), returns
// the full length.
int fmt_vsnprintf(char* buf, size_t cap, const char* fmt, va_list ap);

#endif
