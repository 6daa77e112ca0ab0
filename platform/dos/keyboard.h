// The keyboard's start-up step: where keys are read from.
#pragma once

// Learns whether standard input is the console.
void keyboard_startup(void);
