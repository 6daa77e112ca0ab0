// Every setting the program knows: one table that the readers, the help and the notes on
// misread values all take from, so that each setting's name, default, bits and range are
// written once.
#pragma once

#include "bench_defs.h"
#include "platform.h"

// How a setting's number is kept: all 32 bits or the low 16, unsigned or signed.
#define SETTING_LOW16 1
#define SETTING_SIGNED 2
// 0 and below become 1.
#define SETTING_AT_LEAST_1 4

// What a setting's value stands for, as a note says it to the person.
enum setting_meaning : uint8_t {
    MEANS_FACTOR,     // the tick rate's factor
    MEANS_SECONDS,    // whole seconds
    MEANS_SWITCH,     // non-zero is on
    MEANS_AREA,       // BMK_MEM_SIZE: bytes, a value below 512 kilobytes, 0 the default
    MEANS_KILOBYTES,  // kilobytes, 0 for none
    MEANS_BITS,       // bits per access
    MEANS_COUNT,      // threads
    MEANS_TICKS,      // whole ticks, 0 or below for none
};

struct setting {
    const char* name;
    uint32_t default_value;  // this target's
    // After the bits are kept, the value is forced into its range, compared as the form says
    // (signed or not), without a word: at least 1 where SETTING_AT_LEAST_1, at most high where
    // high is not 0.
    int32_t high;
    uint8_t form;  // SETTING_LOW16, SETTING_SIGNED, SETTING_AT_LEAST_1
    setting_meaning meaning;
    const char* help;  // its line in the help, after NAME=default
};

// The settings in the order of the help: those of both targets, then the platform's own, which
// its header gives as PF_SETTINGS (the Linux program's BMK_ACCESS_BITS and BMK_THREADS).
enum setting_id : uint8_t {
    SETTING_TICK_SCALE,
    SETTING_TEST_TIME,
    SETTING_DELAY_TIME,
    SETTING_DETAIL,
    SETTING_MEM_SIZE,
    SETTING_MEM_BANDWIDTH,
    SETTING_MEM_SWEEP,
    SETTING_MEM_LATENCY,
    SETTING_SWEEP_TICKS,
    SETTINGS_OF_BOTH,
    SETTING_ACCESS_BITS = SETTINGS_OF_BOTH,
    SETTING_THREADS,
    SETTINGS_OF_LINUX
};

// The settings this program reads.
#define SETTING_COUNT (PF_MACHINE_SETTINGS ? SETTINGS_OF_LINUX : SETTINGS_OF_BOTH)
extern const setting settings[SETTING_COUNT];

// What the program makes of a raw number for a setting: the bits kept, then forced into range;
// BMK_MEM_SIZE gives the area's bytes (0 the default, below 512 kilobytes, cut to whole
// kilobytes), BMK_MEM_BANDWIDTH 0 or 1.
PF_REGPARM uint32_t setting_narrow(setting_id id, uint32_t raw);

// The setting's number as GET_VALUE reads it, with the table's name and default.
PF_REGPARM uint32_t setting_raw(setting_id id);
// The setting as the program takes it: its number narrowed.
PF_REGPARM uint32_t setting_read(setting_id id);

// The room for a setting as typed, for a refusal.
#define SETTING_TYPED_SIZE 48
// Where PF_MACHINE_SETTINGS: a setting's value as a refusal names it, as typed, and where that
// is not the plain number the program read, that number after it: "0x40 (read as 0)", "-1 (read
// as 4294967295)". The digits of raw where the setting is not in the environment.
void setting_as_typed(char* out, size_t size, setting_id id, uint32_t raw);

// The harness's own settings, each as its variable holds it.
static inline uint16_t tick_scale_setting(uint32_t raw) {
    return (uint16_t)setting_narrow(SETTING_TICK_SCALE, raw);
}
static inline int16_t test_time_setting(uint32_t raw) {
    return (int16_t)setting_narrow(SETTING_TEST_TIME, raw);
}
static inline int32_t delay_time_setting(uint32_t raw) {
    return (int32_t)setting_narrow(SETTING_DELAY_TIME, raw);
}
// BMK_MEM_SWEEP: 0 for no sweep, else the largest area in kilobytes, held at SWEEP_LARGEST_KB.
static inline uint32_t sweep_setting(uint32_t raw) {
    return setting_narrow(SETTING_MEM_SWEEP, raw);
}
// BMK_SWEEP_TICKS: the whole ticks of each measuring loop of a sweep; 0 (or below) leaves them
// to BMK_TEST_TIME.
static inline int32_t sweep_ticks_setting(uint32_t raw) {
    const int32_t sweep_ticks = (int32_t)setting_narrow(SETTING_SWEEP_TICKS, raw);
    return sweep_ticks < 0 ? 0 : sweep_ticks;
}
