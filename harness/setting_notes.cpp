// The note on a setting's value that isn't the plain number the program reads: in full where the
// platform has room for it, else what was read alone.
#include "setting_notes.h"

#include "note_lines.h"
#include "settings.h"

// A fraction of more than three digits is read as no number a note would suggest.
#define FRACTION_MOST 1000

static bool is_digit(char c) { return c >= '0' && c <= '9'; }
static bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

static const char* skip_blanks(const char* p) {
    while (is_blank(*p)) p++;
    return p;
}

// What a setting's value means to the program, as the note says it.
static void put_meaning(note_text* t, const setting* s, uint32_t value) {
    const unsigned long v = value;
    char* at = t->data + t->len;
    const size_t room = t->size - t->len;
    switch (s->meaning) {
        case MEANS_FACTOR:
            note_add(t, pf_snprintf(at, room, "%lu times the standard tick rate", v));
            break;
        case MEANS_SECONDS:
            note_add(t, pf_snprintf(at, room, "%lu second%s", v, v == 1 ? "" : "s"));
            break;
        case MEANS_SWITCH:
            note_add(t, pf_snprintf(at, room, "%s", v ? "on" : "off"));
            break;
        case MEANS_AREA:
            note_add(t, pf_snprintf(at, room, "%lu KB", v / 1024));
            break;
        case MEANS_KILOBYTES:
            note_add(t, v ? pf_snprintf(at, room, "%lu KB", v) : pf_snprintf(at, room, "none"));
            break;
        case MEANS_BITS:
            note_add(t, pf_snprintf(at, room, "%lu bits", v));
            break;
        case MEANS_COUNT:
            note_add(t, pf_snprintf(at, room, "%lu thread%s", v, v == 1 ? "" : "s"));
            break;
        case MEANS_TICKS:
            note_add(t, pf_snprintf(at, room, "%ld ticks", (long)(int32_t)value));
            break;
    }
}

// The units a number may carry in a setting of this meaning, and what each is in the setting's
// own unit: K, M and G of bytes (binary, as the report's kilobyte is 1024 bytes) for an area in
// bytes or in kilobytes, s, min and h for seconds.
struct unit_word {
    char letter;  // the first letter, lower case
    setting_meaning meaning;
    uint32_t times;
    const char* name;  // as the note writes it
};
static const unit_word unit_words[] = {
    {'k', MEANS_AREA, 1024, "KB"},       {'m', MEANS_AREA, 1048576, "MB"},
    {'g', MEANS_AREA, 1073741824, "GB"}, {'k', MEANS_KILOBYTES, 1, "KB"},
    {'m', MEANS_KILOBYTES, 1024, "MB"},  {'g', MEANS_KILOBYTES, 1048576, "GB"},
    {'s', MEANS_SECONDS, 1, "s"},        {'m', MEANS_SECONDS, 60, "min"},
    {'h', MEANS_SECONDS, 3600, "h"},
};

// The unit that the letters at p name for this meaning, and p past them: a size's letter with
// an optional "i" and "B" (KB, KiB, k), a time's letter with any letters after it (s, sec,
// min, hours). Null for no unit or one of another meaning.
static const unit_word* unit_at(const char** p, setting_meaning meaning) {
    const char first = note_lower(**p);
    for (const unit_word& u : unit_words) {
        if (u.meaning != meaning || u.letter != first) continue;
        const char* q = *p + 1;
        if (meaning == MEANS_SECONDS) {
            while (note_lower(*q) >= 'a' && note_lower(*q) <= 'z') q++;
            // "ms" and the like are no minutes.
            if (first == 'm' && q - *p == 2 && note_lower((*p)[1]) == 's') return nullptr;
        } else {
            if (note_lower(*q) == 'i') q++;
            if (note_lower(*q) == 'b') q++;
        }
        *p = q;
        return &u;
    }
    return nullptr;
}

// x / d for a divisor below 65536, and whether it divides evenly: in 16-bit steps, which the
// 386 does in its 32-bit registers with no 64-bit division.
static uint64_t divide_small(uint64_t x, uint32_t d, bool* exact) {
    uint64_t q = 0;
    uint32_t r = 0;
    for (int shift = 48; shift >= 0; shift -= 16) {
        r = r << 16 | (uint32_t)(x >> shift & 0xFFFF);
        q = q << 16 | r / d;
        r %= d;
    }
    *exact = r == 0;
    return q;
}

// What the text probably stands for, where it shows: a hexadecimal number, or a decimal one
// with a fraction or a unit of the setting's meaning. 1 with *meant set; 0 when it shows
// nothing; -1 when it stands for a fraction of the setting's unit; -2 when it stands for more
// than 32 bits hold. *unit takes the unit, if any.
static int meant_value(const setting* s, const char* text, uint32_t* meant,
                       const unit_word** unit) {
    const char* p = skip_blanks(text);
    if (*p == '+') p++;
    *unit = nullptr;
    uint64_t value = 0;
    if (p[0] == '0' && note_lower(p[1]) == 'x') {
        p += 2;
        const char* digits = p;
        for (;; p++) {
            const char c = note_lower(*p);
            const int digit = is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
            if (digit < 0) break;
            value = value << 4 | (uint32_t)digit;
            if (value >> 32) return -2;
        }
        if (p == digits) return 0;
    } else {
        if (!is_digit(*p)) return 0;
        uint32_t scaled = 0;  // the number times denominator
        uint32_t denominator = 1;
        bool point = false;
        for (; is_digit(*p) || (*p == '.' && !point); p++) {
            if (*p == '.') {
                point = true;
                continue;
            }
            if (point && denominator == FRACTION_MOST) return 0;
            if (scaled > (0xFFFFFFFFu - 9) / 10) return -2;
            scaled = scaled * 10 + (uint32_t)(*p - '0');
            if (point) denominator *= 10;
        }
        const char* after = skip_blanks(p);
        *unit = unit_at(&after, s->meaning);
        if (*unit != nullptr) p = after;
        bool exact;
        value = divide_small((uint64_t)scaled * (*unit != nullptr ? (*unit)->times : 1),
                             denominator, &exact);
        if (!exact) return -1;
        if (value >> 32) return -2;
    }
    if (*skip_blanks(p) != '\0') return 0;
    *meant = (uint32_t)value;
    return 1;
}

size_t setting_value_note(char* out, size_t size, setting_id id, const char* text) {
    if (size == 0) return 0;
    out[0] = '\0';
    const setting* s = &settings[id];
    uint32_t read;
    const char* end;
    const bool number = scan_unsigned(text, &read, &end) != FALSE;
    if (number && *skip_blanks(end) == '\0') return 0;
    if (!PF_FULL_NOTES) {
        // The short form: what was read, in a line.
        const int written = pf_snprintf(out, size,
                                        number ? PF_SAY_PREFIX "%s=%.24s was read as %lu." PF_EOL
                                               : PF_SAY_PREFIX "%s=%.24s is no number." PF_EOL,
                                        s->name, text, (unsigned long)read);
        return written < 0 ? 0 : (size_t)written < size ? (size_t)written : size - 1;
    }

    char shown[NOTE_SHOWN_SIZE];
    note_shown(shown, text);
    note_text t = {out, size, 0};
    note_add(&t, pf_snprintf(out, size, PF_SAY_PREFIX "%s=%s ", s->name, shown));
    if (!number) {
        note_add(&t, pf_snprintf(out + t.len, size - t.len, "is no number: the default, "));
        put_meaning(&t, s, setting_narrow(id, s->default_value));
        note_add(&t, pf_snprintf(out + t.len, size - t.len, ", is taken."));
        return note_lines(t.data, t.size);
    }
    note_add(&t, pf_snprintf(out + t.len, size - t.len, "was read as %lu, that is ",
                             (unsigned long)read));
    put_meaning(&t, s, setting_narrow(id, read));
    uint32_t meant;
    const unit_word* unit;
    switch (meant_value(s, text, &meant, &unit)) {
        case 1: {
            // What was meant, in the words it was typed in: the digits and the unit's name.
            const char* digits = skip_blanks(text);
            char typed[NOTE_SHOWN_SIZE];
            int length = 0;
            while (length + 1 < NOTE_SHOWN_SIZE &&
                   (digits[length] == '+' || digits[length] == '.' || is_digit(digits[length]) ||
                    (unit == nullptr && digits[length] != '\0' && !is_blank(digits[length])))) {
                typed[length] = digits[length];
                length++;
            }
            typed[length] = '\0';
            note_add(&t, pf_snprintf(out + t.len, size - t.len, "; %s%s%s is %s=%lu", typed,
                                     unit != nullptr ? " " : "", unit != nullptr ? unit->name : "",
                                     s->name, (unsigned long)meant));
            break;
        }
        case -1:
            note_add(&t,
                     pf_snprintf(out + t.len, size - t.len, "; %s takes whole numbers", s->name));
            break;
        case -2:
            note_add(&t, pf_snprintf(out + t.len, size - t.len, "; %s holds 32 bits", s->name));
            break;
    }
    note_add(&t, pf_snprintf(out + t.len, size - t.len, "."));
    return note_lines(t.data, t.size);
}

void note_settings(void) {
    char note[SETTING_NOTE_SIZE];
    for (int id = 0; id < SETTING_COUNT; id++) {
        const char* text = pf_getenv(settings[id].name);
        if (text != nullptr && setting_value_note(note, sizeof note, (setting_id)id, text) > 0)
            pf_say(note);
    }
    if (PF_FULL_NOTES) note_names_and_scale();
}
