// The settings for what the whole machine can do, each read and checked by a function of its own,
// and their part of the memory tests' titles.
#include "machine_settings.h"

#include <string.h>

#include "bench_defs.h"
#include "blocks.h"
#include "mem_area.h"
#include "note_lines.h"
#include "setting_table.h"
#include "threads.h"

// The widths of this processor's table as a list, "32, 64 and 128"; with twins_only, those that
// have a bandwidth loop.
static void width_list(char* text, size_t size, bool twins_only) {
    int total = 0;
    for (int i = 0; i < access_width_count; i++) {
        if (!twins_only || access_widths[i].lea != nullptr) total++;
    }
    size_t len = 0;
    text[0] = '\0';
    int listed = 0;
    for (int i = 0; i < access_width_count && len < size; i++) {
        const access_width& width = access_widths[i];
        if (twins_only && width.lea == nullptr) continue;
        const char* before = listed == 0 ? "" : listed == total - 1 ? " and " : ", ";
        len += (size_t)pf_snprintf(text + len, size - len, "%s%u", before, (unsigned)width.bits);
        listed++;
    }
}

void setting_as_typed(char* out, size_t size, setting_id id, uint32_t raw) {
    const char* text = pf_getenv(settings[id].name);
    char digits[12];
    pf_snprintf(digits, sizeof digits, "%lu", (unsigned long)raw);
    if (text == nullptr || strcmp(text, digits) == 0) {
        pf_snprintf(out, size, "%s", digits);
        return;
    }
    char shown[NOTE_SHOWN_SIZE];
    note_shown(shown, text);
    pf_snprintf(out, size, "%s (read as %s)", shown, digits);
}

// BMK_ACCESS_BITS: the width of every access, one of the table's, which the processor and the
// kernel must offer; above 64 bits there is no bandwidth loop.
static bool access_bits_refused(void) {
    const uint32_t bits = setting_read(SETTING_ACCESS_BITS);
    char line[200], list[48], typed[SETTING_TYPED_SIZE];
    setting_as_typed(typed, sizeof typed, SETTING_ACCESS_BITS, bits);
    const access_width* width = nullptr;
    for (int i = 0; i < access_width_count; i++) {
        if (access_widths[i].bits == bits) width = &access_widths[i];
    }
    if (width == nullptr) {
        width_list(list, sizeof list, false);
        pf_snprintf(line, sizeof line,
                    PF_SAY_PREFIX
                    "BMK_ACCESS_BITS=%s is no access width; the values are %s.",
                    typed, list);
        note_lines(line, sizeof line);
        pf_say(line);
        return true;
    }
    const char* missing = pf_feature_missing(width->needs);
    if (missing != nullptr) {
        pf_snprintf(line, sizeof line, PF_SAY_PREFIX "BMK_ACCESS_BITS=%s needs %s.", typed,
                    missing);
        note_lines(line, sizeof line);
        pf_say(line);
        return true;
    }
    if (width->lea == nullptr && mem_bandwidth_setting()) {
        width_list(list, sizeof list, true);
        pf_snprintf(line, sizeof line,
                    PF_SAY_PREFIX
                    "BMK_ACCESS_BITS=%s has no bandwidth loop; with "
                    "BMK_MEM_BANDWIDTH=1 the values are %s.",
                    typed, list);
        note_lines(line, sizeof line);
        pf_say(line);
        return true;
    }
    access_width_chosen = width;
    return false;
}

bool machine_settings_refused(void) { return access_bits_refused() || threads_refused(); }

bool machine_settings_in_use(void) { return width_in_use().bits != 32 || worker_count > 1; }

void add_title_extras(char* title, size_t size) {
    const size_t len = strlen(title);
    if (len == 0 || title[len - 1] != ')') return;
    // Each part in turn, in the order the title names them.
    char extras[48];
    size_t at = 0;
    extras[0] = '\0';
    const unsigned bits = width_in_use().bits;
    if (bits != 32) {
        at += (size_t)pf_snprintf(extras + at, sizeof extras - at, ", %u-bit accesses", bits);
    }
    if (worker_count > 1) {
        at += (size_t)pf_snprintf(extras + at, sizeof extras - at, ", %u threads",
                                  (unsigned)worker_count);
    }
    pf_snprintf(title + len - 1, size - (len - 1), "%s)", extras);
}
