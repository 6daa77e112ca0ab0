// The staircases: noise, strays, conflicted and meaningless rows, one to three steps, rises, the
// flat curves of DOSBox, too few rows, the largest rates and the most steps.
#include "steps_cases.h"

#include "platform.h"
#include "sweep_steps.h"

namespace {

// A point of a curve: a rate in KB/s; 0 a meaningless result; -1 no rate ("-"); below -1 the
// rate -point with the conflict warning.
typedef int32_t point;
const point kNone = -1;
const point kMeaningless = 0;
#define CONFLICT(rate) (-(rate))

// The series 1, 2, 3, 4, 6, 8 ... KB, written out.
const uint32_t kSizes[SWEEP_SIZES_MAX] = {
    1,      2,      3,      4,      6,      8,      12,      16,      24,      32,     48,
    64,     96,     128,    192,    256,    384,    512,     768,     1024,    1536,   2048,
    3072,   4096,   6144,   8192,   12288,  16384,  24576,   32768,   49152,   65536,  98304,
    131072, 196608, 262144, 393216, 524288, 786432, 1048576, 1572864, 2097152, 3145728};

const point flat_noise[] = {100, 103, 98, 101, 97, 102, 99, 100};
const point one_step[] = {100, 100, 100, 100, 80, 80, 80, 80};
const point two_steps[] = {100, 100, 100, 100, 85, 85, 85, 85, 40, 40, 40, 40};
// L1, L2, L3 and RAM of a machine of today with 4-byte loads, noise and all: the upper medians
// 65, 59, 54 and 30 million give the per cents.
const point three_steps[] = {66000000, 64000000, 65000000, 67000000, 65000000, 64000000,
                             66000000, 65000000, 64000000, 65000000, 59000000, 60000000,
                             59000000, 58000000, 60000000, 59000000, 60000000, 59000000,
                             54000000, 53000000, 55000000, 54000000, 53000000, 54000000,
                             55000000, 54000000, 30000000, 29000000, 30000000, 31000000};
const point low_stray[] = {100, 100, 100, 100, 100, 60, 100, 100, 100, 100, 100};
const point high_stray[] = {100, 100, 100, 100, 100, 130, 100, 100, 100, 100, 100};
const point stray_between[] = {100, 100, 100, 100, 50, 80, 80, 80, 80};
const point stray_first[] = {50, 100, 100, 100, 100, 100, 100};
// The smallest areas of a Linux sweep, where the loop's own steps weigh more.
const point rise[] = {80, 82, 100, 100, 100, 100, 100};
const point last_two[] = {100, 100, 100, 100, 100, 100, 50, 50};
const point lone_conflict[] = {100, 100, 100, 100, 100, 100, CONFLICT(70), 70};
const point same_without[] = {100, 100, 100, 100, 100, 100, 70, 70};
const point conflicts_inside[] = {100, 100, 100, CONFLICT(20), CONFLICT(20), 100, 100, 100};
const point no_rates[] = {100, 100, 100, kNone, kMeaningless, 100, 50, 50};
const point at_threshold[] = {100, 100, 100, 100, 94, 94, 94, 94};
const point past_threshold[] = {100, 100, 100, 100, 93, 93, 93, 93};
const point joins_at_threshold[] = {100, 100, 100, 94, 50, 50};
const point half_per_cent[] = {1000, 1000, 1000, 1000, 935, 935, 935, 935};
const point fall_at_threshold[] = {100, 100, 100, 93, 94, 94, 94};
const point rise_then_fall[] = {100, 100, 100, 108, 108, 90, 90};
// DOSBox 0.74 at cycles=fixed 20000 with the throughput loop, 1 to 512 KB: no cache, and the
// rate rises by 0.4 % as one instruction per pass weighs less.
const point dosbox[] = {77815, 77967, 78018, 78043, 78068, 78081, 78094, 78100, 78106,
                        78110, 78113, 78114, 78116, 78117, 78118, 78118, 78118, 78119};
// DOSBox with the bandwidth loop: every result meaningless.
const point dosbox_bandwidth[18] = {};
const point two_rows[] = {100, 100};
const point three_usable[] = {100, 100, kNone, CONFLICT(50), 50};
const point four_usable[] = {100, 100, 50, 50};
// The largest rates a 32-bit integer holds: their per cents need products past 32 bits.
const point near_2_31[] = {2147483000, 2147483000, 2147483000, 1073741500, 1073741500, 1073741500};
const point flat_60[] = {60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60};
const point one_step_50[] = {100, 100, 100, 100, 50, 50, 50, 50};
// A step, then a fall across three strays, too wide to name, to the last level: the last level
// lies beyond it, so the named step is not held to the spread of every rate after it.
const point wide_last_fall[] = {100, 100, 100, 100, 80, 80, 80, 80, 80, 80, 60, 45, 35, 20, 21, 20};
// RAM on a busy machine: its rates wander, in plateaus of two a little apart; the last one's
// fall is within the spread of the rates to the end, and so is no step.
const point wandering_ram[] = {1000, 1000, 1000, 1000, 400, 405, 360, 365, 330, 390};
// Rates between the upper median and a step of the threshold: every rate its own stray.
const point sawtooth[] = {100, 80, 100, 80, 100, 80, 100, 80};

struct steps_case {
    const char* what;
    const point* read;
    int count;
    const point* write;  // nullptr: the write curve is the read curve
};

#define CURVE(c) c, (int)(sizeof c / sizeof c[0])
const steps_case kCases[STEPS_CASES - 1] = {
    {"flat within the noise", CURVE(flat_noise), nullptr},
    {"one step", CURVE(one_step), nullptr},
    {"two steps", CURVE(two_steps), nullptr},
    {"three steps", CURVE(three_steps), nullptr},
    {"a lone low stray", CURVE(low_stray), nullptr},
    {"a lone point rising above the rest", CURVE(high_stray), nullptr},
    {"a stray between two plateaus", CURVE(stray_between), nullptr},
    {"a stray first", CURVE(stray_first), nullptr},
    {"a rise is no step", CURVE(rise), nullptr},
    {"the lower plateau of the last two rows", CURVE(last_two), nullptr},
    {"a lone conflicted row leaves one row below", CURVE(lone_conflict), nullptr},
    {"the same row without its conflict", CURVE(same_without), nullptr},
    {"conflicted rows in a plateau count for nothing", CURVE(conflicts_inside), nullptr},
    {"rows without a rate are passed over", CURVE(no_rates), nullptr},
    {"a fall of just the threshold is within the plateau", CURVE(at_threshold), nullptr},
    {"a fall of a little more is a step", CURVE(past_threshold), nullptr},
    {"a rate just the threshold off its median joins the plateau", CURVE(joins_at_threshold),
     nullptr},
    {"a fall of 6.5 % rounds up to a step", CURVE(half_per_cent), nullptr},
    {"plateaus apart whose medians are just the threshold apart", CURVE(fall_at_threshold),
     nullptr},
    {"a rise, then a fall from the higher plateau", CURVE(rise_then_fall), nullptr},
    {"a flat DOSBox curve", CURVE(dosbox), nullptr},
    {"DOSBox with the bandwidth loop", CURVE(dosbox_bandwidth), nullptr},
    {"a two-row sweep", CURVE(two_rows), nullptr},
    {"three usable rows", CURVE(three_usable), nullptr},
    {"four usable rows are enough", CURVE(four_usable), nullptr},
    {"no rows at all", nullptr, 0, nullptr},
    {"rates near 2^31", CURVE(near_2_31), nullptr},
    {"the read curve apart from a flat write curve", CURVE(two_steps), flat_60},
    {"a flat read curve apart from the write curve", CURVE(flat_60), one_step_50},
    {"a sawtooth: strays and no plateau", CURVE(sawtooth), nullptr},
    {"a fall too wide to name before the last level", CURVE(wide_last_fall), nullptr},
    {"plateaus of a wandering last level", CURVE(wandering_ram), nullptr},
};

void set_result(bench_result* r, point p) {
    r->measured = p == kNone ? FALSE : TRUE;
    r->conflict = p < kNone ? TRUE : FALSE;
    r->confidence = p == kMeaningless ? 3 : 100;
    r->whole_rate = p < kNone ? -p : p > 0 ? p : 0;
    r->rate = 0.0;  // what the steps read is the whole rate
}

}  // namespace

int steps_case_rows(int index, sweep_row rows[SWEEP_SIZES_MAX]) {
    if (index == STEPS_CASES - 1) {
        // A step every two rows over the whole series, 21 plateaus of two and a row alone: the
        // most steps there can be.
        point rate = 1073741824;
        for (int i = 0; i < SWEEP_SIZES_MAX; i++) {
            rows[i].kilobytes = kSizes[i];
            set_result(&rows[i].results[0], rate);
            set_result(&rows[i].results[1], rate);
            if (i % 2 == 1) rate -= rate / 5;
        }
        return SWEEP_SIZES_MAX;
    }
    const steps_case* c = &kCases[index];
    for (int i = 0; i < c->count; i++) {
        rows[i].kilobytes = kSizes[i];
        set_result(&rows[i].results[0], c->read[i]);
        set_result(&rows[i].results[1], c->write ? c->write[i] : c->read[i]);
    }
    return c->count;
}

void steps_cases_print(void) {
    static sweep_row rows[SWEEP_SIZES_MAX];
    for (int i = 0; i < STEPS_CASES; i++) {
        pf_printf("case %d: %s\n", i,
                  i == STEPS_CASES - 1 ? "the most steps the series holds" : kCases[i].what);
        sweep_steps_lines(rows, steps_case_rows(i, rows));
    }
}
