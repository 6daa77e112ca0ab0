// The DOS command tail split into arguments as the Microsoft C start-up code splits it, so that
// a quoted title keeps its blanks as a Unix shell would keep them:
//   - blanks (space, tab) outside quotes separate arguments; the tail ends at its length or CR;
//   - a quote (") starts or ends quoted text and is dropped; in quoted text blanks are kept, and
//     quoted text may be part of a word: ab"c d"e is the one argument abc de;
//   - "" standing alone is an empty argument; a quote left open runs to the end of the tail;
//   - backslashes are kept as they are, except before a quote: there 2n of them give n and the
//     quote acts as above, 2n + 1 give n and a quote that is part of the text.
// Pure: shared by the start-up code and its host test.
#pragma once

#include <stdint.h>

// Splits tail (length bytes) into text, which needs length + 1 bytes: the arguments, each
// NUL-terminated, are never longer than the tail they came from. Stores at most argv_max of them
// in argv and returns how many it stored.
static inline int split_command_tail(const char* tail, int length, char* text, char** argv,
                                     int argv_max) {
    int count = 0;
    int at = 0;
    for (;;) {
        while (at < length && (tail[at] == ' ' || tail[at] == '\t')) at++;
        if (at >= length || tail[at] == '\r' || count == argv_max) return count;
        argv[count++] = text;
        bool quoted = false;
        while (at < length && tail[at] != '\r') {
            const char c = tail[at];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '"') {
                quoted = !quoted;
                at++;
            } else if (c == '\\') {
                int backslashes = 0;
                while (at < length && tail[at] == '\\') {
                    backslashes++;
                    at++;
                }
                // Before a quote a pair of backslashes is one, and an odd one out makes the quote
                // part of the text; an even count leaves the quote to the next pass.
                const bool before_quote = at < length && tail[at] == '"';
                for (int i = before_quote ? backslashes / 2 : backslashes; i > 0; i--)
                    *text++ = '\\';
                if (before_quote && backslashes % 2 != 0) {
                    *text++ = '"';
                    at++;
                }
            } else {
                *text++ = c;
                at++;
            }
        }
        *text++ = '\0';
    }
}
