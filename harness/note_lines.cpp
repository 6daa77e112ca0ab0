// A note broken into lines at its blanks.
#include "note_lines.h"

#include "platform.h"

// Lays the lines out in a local buffer and then copies them back over text, since the added line
// ends could otherwise overwrite characters not yet read; note_shown makes a typed value fit for
// such a note.
size_t note_lines(char* text, size_t size) {
    if (size == 0) return 0;
    char lines[NOTE_LINES_SIZE];
    size_t length = 0;
    while (text[length] != '\0') length++;
    const size_t eol = sizeof PF_EOL - 1;
    size_t from = 0, out = 0;
    while (from < length) {
        size_t end = length;
        if (end - from > NOTE_COLUMNS) {
            end = from + NOTE_COLUMNS;
            while (end > from && text[end] != ' ') end--;
            if (end == from) end = from + NOTE_COLUMNS;
        }
        // A line that doesn't fit whole with its end is dropped, and so is all after it.
        if (out + (end - from) + eol >= sizeof lines) break;
        for (size_t i = from; i < end; i++) lines[out++] = text[i];
        for (size_t i = 0; i < eol; i++) lines[out++] = PF_EOL[i];
        from = end;
        while (from < length && text[from] == ' ') from++;
    }
    if (out >= size) out = size - 1;
    for (size_t i = 0; i < out; i++) text[i] = lines[i];
    text[out] = '\0';
    return out;
}

void note_shown(char shown[NOTE_SHOWN_SIZE], const char* text) {
    // Room for "..." after the characters shown.
    const int shown_most = NOTE_SHOWN_SIZE - 4;
    int i = 0;
    for (; text[i] != '\0' && i < shown_most; i++) {
        // Unsigned, so that bytes above 0x7F don't compare as below a blank.
        const unsigned char c = (unsigned char)text[i];
        shown[i] = (c < ' ' || c == 0x7F) ? '?' : (char)c;
    }
    shown[i] = '\0';
    // 24 characters fit whole; with a 25th, 24 and the dots are shown.
    if (text[i] != '\0') {
        shown[i++] = '.';
        shown[i++] = '.';
        shown[i++] = '.';
        shown[i] = '\0';
    }
}
