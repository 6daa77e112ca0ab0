// The end-to-end cost of a wake-up from a measure's intervals: the polling loop's passes with the
// wake-ups and without them, as plain numbers. No clock involved.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "wakeup_cost.h"

namespace {

const int64_t US = 1000;
const int64_t MS = 1000 * US;

// An interval of a main line that makes a pass every pass_ns of the time the wake-ups leave it,
// each wake-up taking cost_ns; the thread had its processor but for lost_ns.
cost_interval interval(int64_t wall, uint64_t wakeups, int64_t cost, int64_t pass_ns = 10,
                       int64_t lost_ns = 0) {
    cost_interval i;
    i.wall_ns = wall;
    i.cpu_ns = wall - lost_ns;
    i.wakeups = wakeups;
    const int64_t main = wall - lost_ns - (int64_t)wakeups * cost;
    i.passes = main > 0 ? (uint64_t)(main / pass_ns) : 0;
    return i;
}

TEST(WakeupCost, ASampleIsWhatEachWakeUpTookFromThePasses) {
    struct Case {
        const char* what;
        cost_interval before, busy, after;
        bool sample;
        int64_t cost;      // expected, when there is one
        double tolerance;  // of it
    } cases[] = {
        {"22 us, quiet intervals without a wake-up", interval(MS, 0, 0), interval(MS, 23, 22 * US),
         interval(MS, 0, 0), true, 22 * US, 0.001},
        // A wake-up still pending as a quiet interval began counts at the same cost.
        {"a stray wake-up in each quiet interval", interval(MS, 1, 22 * US),
         interval(MS, 23, 22 * US), interval(MS, 1, 22 * US), true, 22 * US, 0.001},
        {"intervals of different lengths", interval(2 * MS, 0, 0), interval(MS, 40, 5 * US),
         interval(3 * MS, 0, 0), true, 5 * US, 0.001},
        // The main line got nothing between the wake-ups: each took its whole share of the time.
        {"the main line starved", interval(MS, 0, 0), interval(MS, 5, 200 * US), interval(MS, 0, 0),
         true, 200 * US, 0.001},
        // The processor slowed down by a fifth over the three: the quiet intervals on either side
        // average it out, to within a per cent; either one alone would be 9 % off.
        {"the clock slowing down", interval(MS, 0, 0, 10), interval(MS, 23, 22 * US, 11),
         interval(MS, 0, 0, 12), true, 22 * US, 0.01},
        {"no more wake-ups than the quiet ones had", interval(MS, 3, 22 * US),
         interval(MS, 3, 22 * US), interval(MS, 3, 22 * US), false, 0, 0},
        {"no wake-up at all", interval(MS, 0, 0), interval(MS, 0, 0), interval(MS, 0, 0), false, 0,
         0},
    };
    for (const Case& c : cases) {
        int64_t cost = -1;
        ASSERT_EQ(cost_sample(&c.before, &c.busy, &c.after, &cost), c.sample) << c.what;
        if (c.sample) {
            EXPECT_NEAR((double)cost, (double)c.cost, c.tolerance * (double)c.cost) << c.what;
        }
    }
}

bool kept(cost_interval i) { return cost_kept_cpu(&i); }

TEST(WakeupCost, AnIntervalThatLostItsProcessorIsNotUsed) {
    EXPECT_TRUE(kept(interval(MS, 0, 0)));
    EXPECT_TRUE(kept(interval(MS, 0, 0, 10, 20 * US)));  // 2 %
    EXPECT_FALSE(kept(interval(MS, 0, 0, 10, 21 * US)));
    EXPECT_FALSE(kept(interval(MS, 20, 22 * US, 10, 500 * US)));
}

// Runs a measure over a made-up sequence: interval i is quiet or busy as the measure asks, at the
// cost cost_of(i), and lost(i) says whether its thread lost the processor for a quarter of it.
struct Sequence {
    std::vector<int64_t> costs;  // per busy interval, in order; the last one repeats
    std::vector<bool> lost;      // per interval, in order; false beyond
    uint32_t run = 0;            // intervals the measure ran
    uint32_t busy_run = 0;
};

cost_interval from_sequence(void* context, bool busy, int64_t length, int64_t spacing) {
    Sequence* s = (Sequence*)context;
    const uint32_t i = s->run++;
    const int64_t lost = i < s->lost.size() && s->lost[i] ? length / 4 : 0;
    if (!busy) return interval(length, 0, 0, 10, lost);
    const int64_t cost = s->costs[std::min<size_t>(s->busy_run++, s->costs.size() - 1)];
    return interval(length, (uint64_t)(length / (spacing + cost)), cost, 10, lost);
}

TEST(WakeupCost, TheMeasureTakesTheMedianOfTheSamplesWhoseIntervalsKeptTheirProcessor) {
    const int64_t c = 22 * US;
    struct Case {
        const char* what;
        Sequence seq;
        bool measured;
        int64_t cost;
        uint32_t intervals;  // the measure ran
    } cases[] = {
        {"a quiet machine", {{c}, {}}, true, c, 2 * COST_SAMPLES + 1},
        // One sample far off either way moves the median by no more than to its neighbour.
        {"one wild sample", {{c, c, 90 * US, c, 21 * US, c, c}, {}}, true, c, 2 * COST_SAMPLES + 1},
        // A busy interval lost: its sample is gone. A quiet one lost: both its neighbours'.
        {"a busy interval lost", {{c}, {false, true}}, true, c, 2 * COST_SAMPLES + 3},
        {"a quiet interval lost", {{c}, {false, false, true}}, true, c, 2 * COST_SAMPLES + 5},
        // Every other interval lost: no three in a row kept their processor.
        {"a shared processor",
         {{c}, std::vector<bool>(COST_INTERVALS_MAX, false)},
         false,
         0,
         COST_INTERVALS_MAX},
    };
    for (size_t i = 0; i < COST_INTERVALS_MAX; i += 2) cases[4].seq.lost[i] = true;
    for (Case& k : cases) {
        int64_t cost = -1;
        const bool got = cost_measure_run(from_sequence, &k.seq, c, &cost);
        ASSERT_EQ(got, k.measured) << k.what;
        EXPECT_EQ(k.seq.run, k.intervals) << k.what;
        if (k.measured) {
            EXPECT_NEAR((double)cost, (double)k.cost, 0.01 * (double)k.cost) << k.what;
        }
    }
}

// Past its interval limit a measure takes what it has, if that is COST_SAMPLES_MIN or more.
TEST(WakeupCost, AMeasureWithFewSamplesGivesAFigureFromThreeUp) {
    for (uint32_t kept : {2u, 3u}) {
        Sequence seq;
        seq.costs = {22 * US};
        // The first 2·kept + 1 intervals keep their processor, then every other one is lost.
        seq.lost.assign(COST_INTERVALS_MAX, false);
        for (uint32_t i = 2 * kept + 1; i < COST_INTERVALS_MAX; i += 2) seq.lost[i] = true;
        int64_t cost = -1;
        EXPECT_EQ(cost_measure_run(from_sequence, &seq, 0, &cost), kept >= COST_SAMPLES_MIN)
            << kept << " samples";
        EXPECT_EQ(seq.run, (uint32_t)COST_INTERVALS_MAX);
    }
}

// The busy intervals' spacing follows the cost, so the main line keeps about half of them and a
// costly host starves it no longer than an interval; each interval holds 25 wake-ups at least.
TEST(WakeupCost, SpacingAndLengthFollowTheCost) {
    struct Case {
        int64_t cost, spacing, length;
    } cases[] = {
        {0, COST_SPACING_MIN_NS, COST_INTERVAL_MIN_NS},
        {2 * US, 20 * US, 1 * MS},
        {22 * US, 22 * US, 1100 * US},
        {200 * US, 200 * US, 10 * MS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cost_spacing_ns(c.cost), c.spacing) << c.cost;
        EXPECT_EQ(cost_interval_ns(c.cost), c.length) << c.cost;
    }
}

}  // namespace
