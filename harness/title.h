// The title line, from the command-line arguments.
#pragma once

#define TITLE_SIZE 128  // 127 characters and the NUL

// Joins argv[1] .. argv[argc - 1] with single spaces into title, cut at 127 bytes, or a little
// shorter where that would split a UTF-8 character.
void build_title(char title[TITLE_SIZE], int argc, char** argv);
