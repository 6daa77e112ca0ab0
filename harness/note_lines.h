// A note as lines that fit the screen.
#pragma once

#include <stddef.h>

// The widest line of a note on standard error.
#define NOTE_COLUMNS 79
// The longest note that note_lines breaks, its line ends included.
#define NOTE_LINES_SIZE 320

// Characters of a value or name shown as typed, its end included; a longer one is cut and ends
// in "...".
#define NOTE_SHOWN_SIZE 28

// A note's text as it is built: appended to, and once full, further text is dropped.
struct note_text {
    char* data;
    size_t size;
    size_t len;
};
// Counts in what pf_snprintf wrote at data + len.
static inline void note_add(note_text* t, int written) {
    if (written < 0) return;
    t->len += (size_t)written;
    if (t->len >= t->size) t->len = t->size - 1;
}

static inline char note_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c;
}

// The text as typed, for a note: control characters shown as "?", a long one cut.
void note_shown(char shown[NOTE_SHOWN_SIZE], const char* text);

// Breaks the one line of text (no line end) into lines of at most NOTE_COLUMNS, each ended by
// PF_EOL, at the last blank before the edge; a word longer than a line is cut. In place, in a
// buffer of size bytes; the new length.
size_t note_lines(char* text, size_t size);
