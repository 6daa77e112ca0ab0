// The progress line: its estimate, its words, and when it goes up and comes down.
#include "progress.h"

#include "platform.h"

// Estimates the time left in a run and keeps one status line about it on the screen.
// progress_start sets up the shared state that progress_show reads, turns into seconds and then
// into words. What pf_progress answers is kept in shown, so that progress_wipe does nothing when
// no line is up.
progress_state progress;
static Boolean shown;

#define SECONDS_MAX 2147483647L

int32_t progress_seconds_left(int32_t elapsed, int16_t done, int16_t total, int32_t test_ticks,
                              uint32_t ticks_per_sec) {
    if (total <= done) return 0;
    const uint32_t left = (uint32_t)(total - done);
    uint32_t per_test = (uint32_t)test_ticks + PROGRESS_EXTRA_TICKS;
    // A negative elapsed would become a huge unsigned number, so it counts as 0.
    if (done > 0) per_test = elapsed > 0 ? (uint32_t)elapsed / (uint32_t)done : 0;
    // Checked by division, as the product itself could wrap.
    if (per_test > 0xFFFFFFFFu / left) return SECONDS_MAX;
    const uint32_t ticks_left = per_test * left;
    // Rounds up without a sum that could wrap: 100 ticks at 18 a second are 5 and a remainder, so
    // 6 seconds.
    const uint32_t seconds = ticks_left / ticks_per_sec + (ticks_left % ticks_per_sec != 0);
    return seconds > (uint32_t)SECONDS_MAX ? SECONDS_MAX : (int32_t)seconds;
}

// Scale 4 gives 72 + (86896 >> 16) = 73.
uint32_t progress_tick_rate(uint16_t scale) {
    // 1193180 / 65536 ticks a second at scale 1, which is 18 + 13532 / 65536: the fraction's
    // product stays within 32 bits.
    const uint32_t rate = 18u * scale + ((13532u * scale + 32768u) >> 16);
    // Scale 0 would give 0, and progress_seconds_left divides by this.
    return rate > 0 ? rate : 1;
}

int progress_text(char* text, int size, int16_t test, int16_t tests, int16_t size_index,
                  int16_t sizes, uint32_t kilobytes, int32_t seconds_left) {
    // One call each, its form picked: a form that names fewer values leaves the last unread.
    static const char* const forms[3] = {PF_SAY_PREFIX "%s; about %ld s left",
                                         PF_SAY_PREFIX "%s; about %ld min left",
                                         PF_SAY_PREFIX "%s; about %ld min %ld s left"};
    char where[40];
    const Boolean sweep = sizes > 0 ? TRUE : FALSE;
    pf_snprintf(where, sizeof where, sweep ? "size %d of %d, %lu KB" : "test %d of %d",
                sweep ? size_index : test, sweep ? sizes : tests, (unsigned long)kilobytes);
    int32_t first = seconds_left, second = 0;
    int form = 0;
    if (seconds_left >= 60) {
        // Tens of seconds, rounded up, beside whole minutes.
        const int32_t tens = seconds_left / 10 + (seconds_left % 10 != 0 ? 1 : 0);
        // 80 s are 8 tens, so 1 min 20 s; 115 s round up to 12 tens, so 2 min with no seconds
        // named.
        first = tens / 6;
        second = tens % 6 * 10;
        form = second != 0 ? 2 : 1;
    }
    return pf_snprintf(text, (size_t)size, forms[form], where, (long)first, (long)second);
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
    // Time starts at the first line shown, so what passes between progress_start and it stays out
    // of the mean.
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
    pf_progress("");
}
