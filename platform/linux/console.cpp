// Console output through the C library's standard output, which buffers it.
#include <stdarg.h>
#include <stdio.h>

#include "platform.h"

void pf_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

int pf_snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(buffer, size, format, args);
    va_end(args);
    return written;
}

void pf_flush(void) { fflush(stdout); }
