// The title line, from the command-line arguments.
#include "title.h"

#include <stdint.h>

void build_title(char title[TITLE_SIZE], int argc, char** argv) {
    int len = 0;
    title[0] = '\0';
    // Once the title is full nothing more can join it, which also bounds the 16-bit index.
    for (int16_t index = 1; index < argc && len < TITLE_SIZE - 1; index++) {
        const char* text = argv[index];
        if (index > 1 && len < TITLE_SIZE - 1) title[len++] = ' ';
        while (*text != '\0' && len < TITLE_SIZE - 1) title[len++] = *text++;
    }
    title[len] = '\0';
}
