// Console output beyond the seam's: what start-up and the ways out with a message use.
#pragma once

// Learns whether standard output is a device, which decides how it is buffered.
void console_startup(void);

// Writes a text on standard error at once, unbuffered: the ways out say their line with it.
void dos_say(const char* text);
