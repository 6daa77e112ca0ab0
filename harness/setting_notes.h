// Notes on settings that are read otherwise than the person probably meant: on standard error,
// before the banner, once each. The settings themselves are read exactly as the table says.
#pragma once

#include <stddef.h>

#include "setting_table.h"

// The longest note, its line ends included.
#define SETTING_NOTE_SIZE 240

// The note on a setting's text that has characters after its digits, or no digits at all: what
// was read, what that means to the program, and where the text looks like a number in other
// units or in hexadecimal, how to write that. Into out; its length, 0 when the text reads as
// written (trailing blanks aside).
PF_REGPARM size_t setting_value_note(char* out, size_t size, setting_id id, const char* text);

// The note on a name in the environment that starts with BMK_ (in any case) and is no setting of
// this program, with the nearest real name when one is near. Into out; its length, 0 for a
// setting's own name or one without the prefix. Linux alone, as the next.
PF_REGPARM size_t unknown_setting_note(char* out, size_t size, const char* name);

// The note on a tick scale that doesn't divide 65536: the timer's divisor is rounded down, so
// it ticks faster than the figure the rates are worked out with, and every rate reads low. Only
// above half a per cent, with the nearest power of two, which is exact. Into out; its length, 0
// when no note is due.
PF_REGPARM size_t tick_scale_note(char* out, size_t size, uint16_t scale);

// Where PF_FULL_NOTES: the notes on this run's environment's names and on its tick scale, each
// on standard error.
void note_names_and_scale(void);

// All of them for this run's environment, each on standard error.
void note_settings(void);
