// The progress line: its estimate, its words, and when it goes up and comes down.
#include "progress.h"

#include "platform.h"

progress_state progress;
static Boolean shown;

#define SECONDS_MAX 2147483647L

int32_t progress_seconds_left(int32_t elapsed, int16_t done, int16_t total, int32_t test_ticks,
                              uint32_t ticks_per_sec) {
    if (total <= done) return 0;
    const uint32_t left = (uint32_t)(total - done);
    uint32_t per_test =
        done > 0 ? (uint32_t)elapsed / (uint32_t)done : (uint32_t)test_ticks + PROGRESS_EXTRA_TICKS;
    if (done > 0 && elapsed <= 0) per_test = 0;
    uint32_t seconds;
    if (per_test <= 0xFFFFFFFFu / left) {
        const uint32_t ticks_left = per_test * left;
        seconds = ticks_left / ticks_per_sec + (ticks_left % ticks_per_sec != 0 ? 1 : 0);
    } else {  // past 32 bits of ticks: whole seconds a test, each rounded up
        const uint32_t each = per_test / ticks_per_sec + 1;
        seconds = each > (uint32_t)SECONDS_MAX / left ? (uint32_t)SECONDS_MAX : each * left;
    }
    return seconds > (uint32_t)SECONDS_MAX ? SECONDS_MAX : (int32_t)seconds;
}

uint32_t progress_tick_rate(uint16_t scale) {
    // 1193180 / 65536 ticks a second at scale 1, which is 18 + 13532 / 65536: the fraction's
    // product stays within 32 bits.
    const uint32_t rate = 18u * scale + ((13532u * scale + 32768u) >> 16);
    return rate > 0 ? rate : 1;
}

int progress_text(char* text, int size, int16_t test, int16_t tests, int16_t size_index,
                  int16_t sizes, uint32_t kilobytes, int32_t seconds_left) {
    char where[40];
    if (sizes > 0) {
        pf_snprintf(where, sizeof where, "size %d of %d, %lu KB", size_index, sizes,
                    (unsigned long)kilobytes);
    } else {
        pf_snprintf(where, sizeof where, "test %d of %d", test, tests);
    }
    if (seconds_left < 60) {
        return pf_snprintf(text, (size_t)size, PF_SAY_PREFIX "%s; about %ld s left", where,
                           (long)seconds_left);
    }
    // Tens of seconds, rounded up, beside whole minutes.
    const int32_t tens = (seconds_left + 9) / 10;
    if (tens % 6 == 0) {
        return pf_snprintf(text, (size_t)size, PF_SAY_PREFIX "%s; about %ld min left", where,
                           (long)(tens / 6));
    }
    return pf_snprintf(text, (size_t)size, PF_SAY_PREFIX "%s; about %ld min %ld s left", where,
                       (long)(tens / 6), (long)(tens % 6 * 10));
}

void progress_start(int16_t total, int32_t test_ticks, uint16_t scale) {
    progress.done = 0;
    progress.total = total;
    progress.size_index = 0;
    progress.sizes = 0;
    progress.kilobytes = 0;
    progress.first_tick = -1;
    progress.test_ticks = test_ticks;
    progress.ticks_per_sec = progress_tick_rate(scale);
}

void progress_show(void) {
    const int32_t now = read_ticks();
    if (progress.first_tick < 0) progress.first_tick = now;
    const int32_t left =
        progress_seconds_left(now - progress.first_tick, progress.done, progress.total,
                              progress.test_ticks, progress.ticks_per_sec);
    char text[80];
    progress_text(text, sizeof text, (int16_t)(progress.done + 1), progress.total,
                  progress.size_index, progress.sizes, progress.kilobytes, left);
    shown = pf_progress(text) ? TRUE : FALSE;
}

void progress_wipe(void) {
    if (!shown) return;
    shown = FALSE;
    pf_progress(nullptr);
}
