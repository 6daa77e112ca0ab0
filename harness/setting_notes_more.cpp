// The notes that only the Linux program has room for: a name in the environment that is no
// setting, and a tick scale that the timer can't follow exactly.
#include "clock.h"
#include "note_lines.h"
#include "platform.h"
#include "setting_notes.h"

// The longest setting's name there is, and more: a longer name is no misspelt setting.
#define NAME_CHARACTERS 32
// A name is near another when the edits that make one the other, times this, are no more
// than the longer name's characters.
#define NEAR_FACTOR 3
// The divisor of the standard rate, which the rates divide by the scale unrounded.
#define DIVISOR_STANDARD 65536u
// Notes on a scale whose ticks come faster than the rates assume by more than 1 part in this.
#define SCALE_PARTS_NOTED 200u

// The edits (a character put in, taken out or changed, case aside) that make a into b.
static int edits_between(const char* a, const char* b) {
    int row[NAME_CHARACTERS + 1];
    int b_length = 0;
    while (b[b_length] != '\0') b_length++;
    for (int j = 0; j <= b_length; j++) row[j] = j;
    for (int i = 1; a[i - 1] != '\0'; i++) {
        int diagonal = row[0];  // the row before's entry at j - 1
        row[0] = i;
        for (int j = 1; j <= b_length; j++) {
            const int above = row[j];
            int best = diagonal + (note_lower(a[i - 1]) == note_lower(b[j - 1]) ? 0 : 1);
            if (above + 1 < best) best = above + 1;
            if (row[j - 1] + 1 < best) best = row[j - 1] + 1;
            row[j] = best;
            diagonal = above;
        }
    }
    return row[b_length];
}

static int length_of(const char* text) {
    int length = 0;
    while (text[length] != '\0') length++;
    return length;
}

// The environment's names are matched exactly, as the reader matches them.
static bool same_name(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) a++, b++;
    return *a == *b;
}

size_t unknown_setting_note(char* out, size_t size, const char* name) {
    if (size == 0) return 0;
    out[0] = '\0';
    static const char prefix[] = "bmk_";
    for (int i = 0; prefix[i] != '\0'; i++) {
        if (note_lower(name[i]) != prefix[i]) return 0;
    }
    const int length = length_of(name);
    const char* nearest = nullptr;
    int fewest = 0;
    for (const setting& s : settings) {
        if (same_name(s.name, name)) return 0;
        if (length > NAME_CHARACTERS) continue;
        const int edits = edits_between(name, s.name);
        const int longer = length > length_of(s.name) ? length : length_of(s.name);
        if (edits * NEAR_FACTOR <= longer && (nearest == nullptr || edits < fewest)) {
            nearest = s.name;
            fewest = edits;
        }
    }
    char shown[NOTE_SHOWN_SIZE];
    note_shown(shown, name);
    note_text t = {out, size, 0};
    note_add(&t, pf_snprintf(out, size, PF_SAY_PREFIX "%s is no setting of this program", shown));
    if (nearest != nullptr) {
        note_add(&t, pf_snprintf(out + t.len, size - t.len, "; %s is", nearest));
    }
    note_add(&t, pf_snprintf(out + t.len, size - t.len, "."));
    return note_lines(t.data, t.size);
}

// The nearest power of two to scale, at most 32768: each divides 65536.
static uint16_t nearest_power_of_two(uint16_t scale) {
    uint32_t power = 1;
    while (power * 2 <= scale) power *= 2;
    if (power < 32768u && scale - power > power * 2 - scale) power *= 2;
    return (uint16_t)power;
}

// Tenths of a per cent of part in whole, rounded half up.
static unsigned long per_mille(uint32_t part, uint32_t whole) {
    return (unsigned long)((part * 1000 + whole / 2) / whole);
}

size_t tick_scale_note(char* out, size_t size, uint16_t scale) {
    if (size == 0) return 0;
    out[0] = '\0';
    if (scale <= 1) return 0;
    // The timer counts whole divisors (clock_divisor's); the rates assume 65536 / scale.
    const uint32_t ticked = (uint32_t)clock_divisor(scale) * scale;
    const uint32_t excess = DIVISOR_STANDARD - ticked;
    if (excess * SCALE_PARTS_NOTED <= ticked) return 0;
    const unsigned long fast = per_mille(excess, ticked);
    const unsigned long low = per_mille(excess, DIVISOR_STANDARD);
    note_text t = {out, size, 0};
    note_add(&t,
             pf_snprintf(out, size,
                         PF_SAY_PREFIX "at BMK_TICK_SCALE=%u the timer ticks %lu.%lu%% faster than"
                                       " the rates assume: every rate reads %lu.%lu%% low;"
                                       " BMK_TICK_SCALE=%u is exact.",
                         (unsigned)scale, fast / 10, fast % 10, low / 10, low % 10,
                         (unsigned)nearest_power_of_two(scale)));
    return note_lines(t.data, t.size);
}

void note_names_and_scale(void) {
    char note[SETTING_NOTE_SIZE];
    uint32_t cursor = 0;
    char name[NAME_CHARACTERS + 2];
    while (pf_env_name(&cursor, name, sizeof name)) {
        if (unknown_setting_note(note, sizeof note, name) > 0) pf_say(note);
    }
    if (tick_scale_note(note, sizeof note, (uint16_t)setting_read(SETTING_TICK_SCALE)) > 0)
        pf_say(note);
}
