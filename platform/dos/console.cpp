// Console output: standard output through INT 21h function 40h on handle 1, so that `>`
// redirects it. Each "\n" goes out as CR LF. Buffered as a C library does: by lines when handle 1
// is a device, in whole buffers when it is a file.
#include <stdarg.h>

#include "console.h"

#include "format.h"
#include "platform.h"
#include "restore.h"
#include "x86.h"

#define CONSOLE_BUFFER_SIZE 512

static char console_buffer[CONSOLE_BUFFER_SIZE];
static uint16_t console_length;
static bool console_is_device;

void console_startup(void) {
    console_is_device = (dos_device_info(DOS_STDOUT) & DOS_INFO_IS_DEVICE) != 0;
}

#define WRITE_FAILURE_STATUS 1

// A report that can't be written ends the run: the machine put back, one line on standard
// error, status 1.
__attribute__((noreturn, noinline)) static void write_failed(int32_t written) {
    dos_ended();
    dos_say("Kestrel: the report could not be written: ");
    dos_say(written >= 0                          ? "disk full\r\n"
            : written == -DOS_ERROR_FAIL_ON_INT24 ? "disk error\r\n"
                                                  : "DOS error\r\n");
    dos_exit(WRITE_FAILURE_STATUS);
}

void dos_say(const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0') length++;
    dos_write(DOS_STDERR, text, length);
}

void pf_say(const char* text) { dos_say(text); }

// Standard error is the console: COMMAND.COM redirects only standard output. No ANSI.SYS is
// assumed: the line goes up, and is wiped, as a whole row of 79 columns, blanks after its text,
// and the cursor is left at the row's start for whatever comes next.
int pf_progress(const char* text) {
    char line[81];
    uint8_t length = 0;
    line[length++] = '\r';
    while (*text != '\0' && length < 80) line[length++] = *text++;
    while (length < 80) line[length++] = ' ';
    line[length++] = '\r';
    dos_write(DOS_STDERR, line, length);
    return 1;
}

// A failed or short write (a full disk) ends the program.
void pf_flush(void) {
    if (console_length == 0) return;
    const int32_t written = dos_write(DOS_STDOUT, console_buffer, console_length);
    if (written != console_length) write_failed(written);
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
