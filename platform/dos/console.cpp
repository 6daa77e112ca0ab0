// Console output: standard output through INT 21h function 40h on handle 1, so that `>`
// redirects it. Each "\n" goes out as CR LF. Buffered as a C library does: by lines when handle 1
// is a device, in whole buffers when it is a file.
#include <stdarg.h>

#include "format.h"
#include "layer.h"
#include "platform.h"
#include "x86.h"

#define CONSOLE_BUFFER_SIZE 512

static char console_buffer[CONSOLE_BUFFER_SIZE];
static uint16_t console_length;
static bool console_is_device;

void console_startup(void) {
    console_is_device = (dos_device_info(DOS_STDOUT) & DOS_INFO_IS_DEVICE) != 0;
}

// A short write (a full disk) loses the rest, as it would through a C library's stream.
void pf_flush(void) {
    if (console_length != 0) dos_write(DOS_STDOUT, console_buffer, console_length);
    console_length = 0;
}

static void console_byte(char c) {
    if (console_length == CONSOLE_BUFFER_SIZE) pf_flush();
    console_buffer[console_length++] = c;
}

static void console_put(void*, char c) {
    if (c != '\n') {
        console_byte(c);
        return;
    }
    console_byte('\r');
    console_byte('\n');
    if (console_is_device) pf_flush();
}

void pf_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fmt_vformat(console_put, nullptr, format, args);
    va_end(args);
}

int pf_snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = fmt_vsnprintf(buffer, size, format, args);
    va_end(args);
    return written;
}
