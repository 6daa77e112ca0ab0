// Console output through the C library's standard output, written out at every line end. The
// report is the program's only product: a write that fails ends the program with status 1.
#include "console.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform.h"

#define WRITE_FAILURE_STATUS 1

static int write_error;  // errno of the write that failed; 0 while every write went through

// The last exit handler to run: every other one, the clock's and the terminal's among them, has
// put its part back when this one says what went wrong.
static void console_end(void) {
    if (write_error == 0 && (fflush(stdout) != 0 || ferror(stdout))) {
        write_error = errno != 0 ? errno : EIO;
    }
    if (write_error == 0) return;
    fprintf(stderr, "kestrel: the report could not be written: %s\n", strerror(write_error));
    _exit(WRITE_FAILURE_STATUS);  // the C library would only try the same write again
}

void console_start(void) {
    // Line by line into a file or a pipe as well: a result already printed survives Ctrl-C,
    // which ends the program without flushing.
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    atexit(console_end);
}

// Once a write has failed there is no report to finish: end in order, so that the exit handlers
// put the clock and the terminal back, and console_end names the cause.
static void check_written(void) {
    if (!ferror(stdout)) return;
    write_error = errno != 0 ? errno : EIO;
    exit(WRITE_FAILURE_STATUS);
}

void pf_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    errno = 0;
    vprintf(format, args);
    va_end(args);
    check_written();
}

int pf_snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(buffer, size, format, args);
    va_end(args);
    return written;
}

void pf_say(const char* text) { fputs(text, stderr); }

int pf_progress(const char* text) {
    static int on_terminal = -1;
    if (on_terminal < 0) on_terminal = isatty(STDERR_FILENO) ? 1 : 0;
    if (!on_terminal) return 0;
    // Back to the line's start, then the text over what stood there, up to the line's end.
    fputs("\r", stderr);
    fputs(text, stderr);
    fputs("\033[K", stderr);
    return 1;
}

void pf_flush(void) {
    errno = 0;
    fflush(stdout);
    check_written();
}
