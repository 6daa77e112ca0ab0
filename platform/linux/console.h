// Standard output as the console: written out line by line, its failure the program's.
#pragma once

// Call once, before anything is printed and before any other exit handler is registered.
void console_start(void);
