// The title line, from the command-line arguments.
#include "title.h"

#include <stdint.h>

#include "platform_types.h"

// A UTF-8 continuation byte, 10xxxxxx.
static bool continues(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of a title cut at len, before the byte next: back to the first byte of a UTF-8
// character that the cut would split. Only a cut is looked at.
static int cut_at_character(const char* title, int len, unsigned char next) {
    if (!continues(next)) return len;
    int first = len - 1;  // where the split character starts, at most 3 bytes back
    while (first > 0 && first > len - 4 && continues((unsigned char)title[first])) first--;
    // The bytes its first byte announces: as many as it has leading 1 bits, two to four.
    int announced = 0;
    for (unsigned char byte = (unsigned char)title[first]; byte & 0x80;
         byte = (unsigned char)(byte << 1)) {
        announced++;
    }
    return announced >= 2 && announced <= 4 && announced > len - first ? first : len;
}

void build_title(char title[TITLE_SIZE], int argc, char** argv) {
    int len = 0;
    title[0] = '\0';
    // Once the title is full nothing more can join it, which also bounds the 16-bit index.
    for (int16_t index = 1; index < argc && len < TITLE_SIZE - 1; index++) {
        const char* text = argv[index];
        if (index > 1 && len < TITLE_SIZE - 1) title[len++] = ' ';
        while (*text != '\0' && len < TITLE_SIZE - 1) title[len++] = *text++;
        if (*text != '\0') {
            if (PF_TITLE_UTF8) len = cut_at_character(title, len, (unsigned char)*text);
            break;
        }
    }
    title[len] = '\0';
}
