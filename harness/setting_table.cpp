// The table of settings and the one reading of each.
#include "setting_table.h"

#include "settings.h"
#include "widths.h"  // the Linux program's entry for BMK_ACCESS_BITS lists them

// The area of a single run when BMK_MEM_SIZE says 0 or nothing.
#define MEM_SIZE_DEFAULT 65536
// Below this, BMK_MEM_SIZE counts kilobytes.
#define MEM_SIZE_KILOBYTES_BELOW 512

const setting settings[SETTING_COUNT] = {
    {"BMK_TICK_SCALE", 1, 32768, SETTING_LOW16 | SETTING_AT_LEAST_1, MEANS_FACTOR,
     "tick rate factor, 1-32768"},
    {"BMK_TEST_TIME", 10, 0, SETTING_LOW16 | SETTING_SIGNED | SETTING_AT_LEAST_1, MEANS_SECONDS,
     "seconds per test"},
    {"BMK_DELAY_TIME", 3, 0, SETTING_SIGNED | SETTING_AT_LEAST_1, MEANS_SECONDS,
     "seconds to calibrate"},
    {"BMK_DETAIL", 0, 0, SETTING_LOW16, MEANS_SWITCH, "1: detailed report"},
    {"BMK_MEM_SIZE", MEM_SIZE_DEFAULT, 0, 0, MEANS_AREA, "area in bytes (<512: KB)"},
    {"BMK_MEM_BANDWIDTH", PF_MEM_BANDWIDTH_DEFAULT, 0, 0, MEANS_SWITCH,
     "1 bandwidth, 0 throughput loop"},
    {"BMK_MEM_SWEEP", 0, SWEEP_LARGEST_KB, 0, MEANS_KILOBYTES, "N: sweep up to N KB"},
    {"BMK_MEM_LATENCY", 0, 0, 0, MEANS_SWITCH, "1: latency test too, ns per load"},
    // A sweep's tests run for these ticks in place of BMK_TEST_TIME's whole seconds; 0 and below
    // leave them to BMK_TEST_TIME.
    {"BMK_SWEEP_TICKS", 0, 0, SETTING_SIGNED, MEANS_TICKS, "N: ticks per sweep test"},
    PF_SETTINGS};

uint32_t setting_narrow(setting_id id, uint32_t raw) {
    const setting* s = &settings[id];
    int32_t value = (int32_t)raw;
    if (s->form & SETTING_LOW16) {
        value = (s->form & SETTING_SIGNED) ? (int32_t)(int16_t)raw : (int32_t)(uint16_t)raw;
    }
    if (s->meaning == MEANS_SWITCH) return value != 0;
    if (s->meaning == MEANS_AREA) {
        uint32_t size = raw == 0 ? MEM_SIZE_DEFAULT : raw;
        if (size < MEM_SIZE_KILOBYTES_BELOW) size *= 1024;
        return size / 1024 * 1024;
    }
    // An unsigned value with its top bit flipped orders as a signed one does: one comparison
    // serves both forms.
    const int32_t flip = (s->form & SETTING_SIGNED) ? 0 : INT32_MIN;
    if ((s->form & SETTING_AT_LEAST_1) && (value ^ flip) < (1 ^ flip)) value = 1;
    if (s->high != 0 && (value ^ flip) > (s->high ^ flip)) value = s->high;
    return (uint32_t)value;
}

uint32_t setting_raw(setting_id id) {
    return GET_VALUE(settings[id].name, settings[id].default_value);
}

uint32_t setting_read(setting_id id) { return setting_narrow(id, setting_raw(id)); }
