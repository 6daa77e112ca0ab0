// The program's entry: settings, banner and title, the clock, calibration, the benchmark walk
// and the way out.
#include "bench_defs.h"
#include "calibrate.h"
#include "clock.h"
#include "familiar_units.h"
#include "help.h"
#include "machine_settings.h"
#include "measure.h"
#include "notes.h"
#include "platform.h"
#include "progress.h"
#include "setting_notes.h"
#include "setting_table.h"
#include "settings.h"
#include "sweep.h"
#if PF_HAS_WORKERS
#include "threads.h"
#endif
#include "title.h"

// Installs the tick clock. The order matters: the previous handler is known before ours can
// be entered, and every orderly way out passes restore_clock from the moment the rate rises.
static void install_clock(void) {
    ticks.ticks_long = 0;
    old_handler = pf_get_vector8();
    pf_atexit(restore_clock);
    pf_ctrlbrk(ctrlbrk_handler);
    SET_CLOCK_RATE(tick_scale);
    pf_set_vector8(pf_isr_address(clock_handler));
}

// The BIOS keyboard ring holds this many keystrokes: no more can be waiting on a PC.
#define KEY_BUFFER_KEYS 15
// A read of either byte is the first of two: DOS hands an extended key (an arrow, a function
// key) over as one of them, then its scan code.
#define KEY_EXTENDED 0x00
#define KEY_EXTENDED_E0 0xE0

// Takes the keys that are waiting, as many as a PC's keyboard buffer can hold, each with its
// second byte: an input that never runs dry (a file of zeros, an endless pipe) can't keep the
// program alive, and no half of a key is left for the DOS prompt.
static void drain_keys(void) {
    for (int taken = 0; taken < KEY_BUFFER_KEYS && pf_kbhit(); taken++) {
        const uint8_t key = (uint8_t)pf_getch();
        if ((key == KEY_EXTENDED || key == KEY_EXTENDED_E0) && pf_kbhit()) pf_getch();
    }
}

// The largest number of polls seen in one whole tick, sampled for about delay_time ticks: by
// every worker at once, where several measure.
static int32_t calibrate(int32_t delay_time) {
    ticks.ticks_long = 0;
#if PF_HAS_WORKERS
    if (worker_count > 1) return calibrate_workers(delay_time);
#endif
    return full_counts_until(delay_time);
}

// How each benchmark is measured: by one worker, or where the platform runs workers and
// BMK_THREADS asks for them, by several at once, each on a processor and an area of its own.
static bench_measurer* measurer(uint16_t* areas) {
    *areas = 1;
#if PF_HAS_WORKERS
    if (worker_count > 1) {
        *areas = worker_count;
        return measure_workers;
    }
#endif
    return measure_and_report;
}

int main(int argc, char** argv) {
    int16_t errcode = 0;

    // Asked for alone, the help and the version are all there is: no setting, no clock.
    if (answer_option(argc, argv)) return errcode;
    // What the person typed and the program reads otherwise, before anything else is said.
    note_settings();
    // A setting that the machine can't have ends the run here: no banner, no clock.
    if (PF_MACHINE_SETTINGS && machine_settings_refused()) return 1;

    tick_scale = (uint16_t)setting_read(SETTING_TICK_SCALE);
    const double ticks_per_sec = ticks_per_second(tick_scale);
    const int16_t test_time = (int16_t)setting_read(SETTING_TEST_TIME);
    int32_t delay_time = (int32_t)setting_read(SETTING_DELAY_TIME);
    delay_time = seconds_to_ticks(delay_time, ticks_per_sec);
    const int32_t ticks_to_run = seconds_to_ticks(test_time, ticks_per_sec);
    const Boolean def_detail_rpt = (Boolean)setting_read(SETTING_DETAIL);
    const uint32_t sweep_largest = setting_read(SETTING_MEM_SWEEP);
    // A sweep's tests may run for a number of ticks instead, shorter than a second.
    const int32_t sweep_ticks =
        sweep_largest == 0 ? 0 : sweep_ticks_setting(setting_raw(SETTING_SWEEP_TICKS));
    // The latency test joins the table's two only when asked for: every other run is as it was.
    const int bench_count = setting_read(SETTING_MEM_LATENCY) ? BENCHMARK_MAX : BENCHMARK_COUNT;

    char title[TITLE_SIZE];
    build_title(title, argc, argv);
    pf_printf("%s\n", kestrel_banner);
    if (title[0] != '\0') pf_printf("%s\n", title);
    pf_printf("\n");

    install_clock();
    pf_printf("Delayed write disk caches should be disabled.  Press any key to exit early.\n");
    pf_flush();

    run_context ctx;
    ctx.full_counts = calibrate(delay_time);
    ctx.ticks_per_sec = ticks_per_sec;
    ctx.ticks_to_run = sweep_ticks > 0 ? sweep_ticks : ticks_to_run;
    pf_printf("The basic system speed is %ld counts per tick (%0.2f ticks/second).\n",
              (long)ctx.full_counts, ticks_per_sec);
    progress_start((int16_t)bench_count, ctx.ticks_to_run, tick_scale);
    // Whole seconds, as the setting counts them: what ticks of a sweep's test make, truncated.
    const int32_t seconds =
        sweep_ticks > 0 ? sweep_ticks / (int32_t)progress.ticks_per_sec : test_time;
    pf_printf("Each benchmark should now run for at least %ld seconds.\n", (long)seconds);
    if (sweep_ticks > 0) {
        pf_say(PF_SAY_PREFIX "sweep tests run for BMK_SWEEP_TICKS ticks." PF_EOL);
    }

    uint16_t areas;  // test areas held at once
    bench_measurer* const measure = measurer(&areas);
    if (sweep_largest == 0) {
        bench_result results[BENCHMARK_MAX];
        const int walked = walk_benchmarks(&ctx, measure, def_detail_rpt, results, bench_count);
        // The end of a single run on standard error, in this order: the cache that holds its
        // area, then its figures in the units other benchmarks print.
        if (PF_KNOWS_CACHES) note_cache_fit();
        note_familiar(results, walked);
    } else {
        run_sweep(&ctx, measure, areas, def_detail_rpt, sweep_largest, bench_count);
    }

    drain_keys();
    restore_clock();
    return errcode;
}
