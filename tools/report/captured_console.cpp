// pf_printf into a string, with the C library's formatting.
#include "captured_console.h"

#include <stdarg.h>
#include <stdio.h>

#include "platform.h"

std::string console;
std::string said;

void pf_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // A first pass with no buffer only measures the text. It leaves args used up, so the pass that
    // writes needs the copy made before it.
    const int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        // One char more than the text, for the terminating NUL that vsnprintf writes; pop_back
        // drops it again.
        std::string text((size_t)length + 1, '\0');
        vsnprintf(&text[0], text.size(), format, again);
        text.pop_back();
        console += text;
    }
    va_end(again);
}

int pf_snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The result is the length of the whole text, so a value of size or more means it was cut.
    const int written = vsnprintf(buffer, size, format, args);
    va_end(args);
    return written;
}

void pf_flush(void) {}

void pf_say(const char* text) { said += text; }

std::string progress_lines;

int pf_progress(const char* text) {
    progress_lines += *text != '\0' ? std::string(text) + "\n" : std::string("(wiped)\n");
    return 1;
}
