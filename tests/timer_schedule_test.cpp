// The host timer's logic over a fake clock: the grid's arithmetic, and a simulated host whose
// wake-ups cost time in the hardware timer, before the handler's entry, in the handler and after
// its exit, driving the schedule as the kernel would, with a main line that polls through the
// measures of that cost. No real time involved.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "pc_hw.h"
#include "timer_schedule.h"
#include "wakeup_cost.h"

namespace {

typedef unsigned __int128 u128;

const int64_t US = 1000;
const int64_t MS = 1000 * US;
const int64_t START_NS = 123456789012345;  // a monotonic clock some time after boot

// Whether edge k of the grid lies at or before t, from the definition: k * divisor input-clock
// cycles after the origin.
bool edge_passed(const timer_grid& g, uint64_t k, int64_t t) {
    return t >= g.origin_ns &&
           (u128)k * g.divisor * 1000000000u <= (u128)(t - g.origin_ns) * PIT_INPUT_HZ;
}

TEST(TimerGrid, EdgesLieExactlyOnTheGridHowEverLongTheRun) {
    struct Case {
        uint32_t divisor;
        uint64_t k;
        int64_t ns;  // edge k's nanosecond after the origin, rounded up
    } cases[] = {
        {1, 1193180, 1000000000},  // a second of input clock
        {3, 1, 2515},              // 2514.29 ns
        {65536, 1, 54925494},      // the standard rate
        {65535, 1, 54924656},
        {2, 596590ull * 3600, 3600000000000},      // an hour at the highest scale
        {3, 14318160000ull, 36000000000000},       // ten hours, past 2^32 edges
        {65536, 596590000ull, 32768000000000000},  // 32,768,000 s: nothing overflows
    };
    for (const Case& c : cases) {
        const timer_grid g = {START_NS, c.divisor};
        const int64_t at = grid_edge_ns(&g, c.k);
        EXPECT_EQ(at - START_NS, c.ns) << "divisor " << c.divisor << ", edge " << c.k;
        EXPECT_EQ(grid_edges_by(&g, at), c.k);
        EXPECT_EQ(grid_edges_by(&g, at - 1), c.k - 1);
        EXPECT_EQ(grid_first_edge_from(&g, at), c.k);
        EXPECT_EQ(grid_first_edge_from(&g, at + 1), c.k + 1);
    }
    const timer_grid g = {START_NS, 2};
    EXPECT_EQ(grid_edges_by(&g, START_NS), 0u) << "the load itself is no edge";
    EXPECT_EQ(grid_edges_by(&g, START_NS - 5 * MS), 0u);
    EXPECT_EQ(grid_first_edge_from(&g, START_NS - 5 * MS), 1u);
}

// What a wake-up costs the simulated host, from the moment the timer fires (or the previous
// handler's return, for a signal already pending) to the return from this one.
struct Costs {
    int64_t before;    // the kernel's delivery, up to the handler's entry
    int64_t handler;   // the handler's own time, less its edges
    int64_t after;     // the re-arm's return and sigreturn, after the handler's exit
    int64_t per_edge;  // the handler's time for each edge it delivers
    // The hardware timer, its interrupt and a hypervisor's exits: paid by a wake-up armed for a
    // time to come, never by one armed for a time already past (a probe's).
    int64_t timer = 0;
    // How late the timer fires after the time it was armed for, the main line running meanwhile
    // (a host's timer slack); a signal already pending comes at once all the same.
    int64_t fires_late = 0;
    int64_t whole() const { return timer + before + handler + after; }
    int64_t probed() const { return before + handler + after; }
};

// One signal as the host saw it.
struct Signal {
    int64_t fired;  // when the timer fired, or the previous return for one already pending
    int64_t entry, exit, back;
    schedule_mode mode;  // the schedule's, as it came
    timer_batch batch;
    uint32_t late_by_definition;  // of the batch, edges late as the test counts them
    int64_t armed_for;            // when the timer was armed to fire (a probe pair's first)
    int64_t armed;                // what the exit armed
    bool probe;                   // armed a time already past
    int64_t floor;                // the floor as of that exit
    int64_t cost;                 // and the cost
    int64_t beyond;               // the handler's time beyond a probe's
    bool owed;                    // edges were owed beyond its batch
};

// The host: one one-shot timer, its signal held off inside the handler, the main line running
// whenever no signal is due. The test's main line may load counts, measure the wake-ups' cost
// and go away (stopped, or descheduled) at set times.
struct FakeHost {
    timer_schedule s = {};
    int64_t now = START_NS;
    int64_t armed = SCHEDULE_NO_WAKEUP;
    std::function<Costs(int64_t)> costs;
    std::vector<Signal> signals;
    size_t loaded_before = 0;   // the signal that came first after the latest count was loaded
    uint64_t delivered = 0;     // edges of the current grid, as the test counts them
    uint64_t late_through = 0;  // and those up to here a late wake-up left owed
    bool probing = false;       // the latest signal armed a time already past
    bool armed_past = false;    // the timer was armed for a time already past
    int64_t pair_armed_for = 0;
    std::vector<std::pair<int64_t, int64_t>> away;  // the process waits for a processor
    // The main line's polling loop: a pass takes this long, slower from clock_step_at on.
    int64_t pass_ns = 10, slow_pass_ns = 10, clock_step_at = INT64_MAX;

    explicit FakeHost(Costs c) : costs([c](int64_t) { return c; }) {}

    int64_t after_away(int64_t t) const {
        for (const auto& a : away) {
            if (t >= a.first && t < a.second) t = a.second;
        }
        return t;
    }
    int64_t away_ns(int64_t from, int64_t to) const {
        int64_t sum = 0;
        for (const auto& a : away)
            sum += std::max<int64_t>(0, std::min(a.second, to) - std::max(a.first, from));
        return sum;
    }

    void signal() {
        now = after_away(now);
        const bool from_timer = !armed_past;
        Signal sig = {};
        sig.fired = now;
        sig.armed_for = probing ? pair_armed_for : armed;
        const int64_t armed_time = armed;
        const Costs c = costs(now);
        sig.entry = now + (from_timer ? c.timer : 0) + c.before;
        sig.mode = s.mode;
        sig.batch = schedule_entry(&s, sig.entry);
        sig.owed = s.owed;
        if (sig.mode == SCHEDULE_RUN && sig.batch.edges > 0) {
            // Late: from the edge the wake-up was armed for on, an edge a period or more behind
            // the entry (the next one is due too); and every edge a late wake-up left owed.
            const uint64_t armed_edge = grid_first_edge_from(&s.grid, armed_time);
            uint64_t newest_late = 0;
            for (uint64_t k = armed_edge; edge_passed(s.grid, k + 1, sig.entry); k++)
                newest_late = k;
            for (uint64_t k = delivered + 1; k <= delivered + sig.batch.edges; k++) {
                const bool late_now = k >= armed_edge && edge_passed(s.grid, k + 1, sig.entry);
                if (late_now || k <= late_through) sig.late_by_definition++;
            }
            late_through = std::max(late_through, newest_late);
        }
        delivered += sig.batch.edges;
        sig.exit = sig.entry + c.handler + c.per_edge * sig.batch.edges;
        sig.armed = schedule_exit(&s, sig.exit);
        sig.probe = sig.armed <= sig.exit;
        armed_past = sig.probe;
        if (sig.probe && !probing) pair_armed_for = sig.armed_for;
        probing = sig.probe;
        sig.floor = schedule_floor_ns(&s);
        sig.cost = s.cost_ns;
        sig.beyond =
            std::max<int64_t>(0, c.handler + c.per_edge * sig.batch.edges - s.probe_handler_ns);
        sig.back = sig.exit + c.after;
        now = sig.back;
        armed = sig.armed;
        signals.push_back(sig);
    }
    // The main line runs until t, taking every signal that comes meanwhile.
    void run_until(int64_t t) {
        while (armed != SCHEDULE_NO_WAKEUP) {
            if (armed > now) {
                const int64_t fires = armed + costs(armed).fires_late;
                if (fires >= t) break;
                now = fires;
            }
            signal();
        }
        now = std::max(now, t);
    }
    // From the main line, with the timer signal held off.
    void load(uint32_t divisor) {
        armed = schedule_load(&s, divisor, now);
        armed_past = false;
        delivered = 0;
        late_through = 0;
        probing = false;
        loaded_before = signals.size();
    }
    // A measure of the wake-ups' cost, between tests, as the host timer runs one; then the
    // wake-up at once that delivers the edges it held back.
    void measure();
    // Power-on at the standard rate, the start-up probes and the first measure, then the
    // program's own count.
    void boot(uint32_t divisor) {
        load(65536);
        armed = schedule_start(&s, now);
        armed_past = true;
        run_until(now);
        measure();
        load(divisor);
    }
    // The time signals took of [from, to).
    int64_t busy_ns(int64_t from, int64_t to) const {
        int64_t busy = 0;
        for (const Signal& sig : signals) {
            const int64_t a = std::max(sig.fired, from), b = std::min(sig.back, to);
            if (b > a) busy += b - a;
        }
        return busy;
    }
    double share(int64_t from, int64_t to) const {
        return (double)busy_ns(from, to) / (double)(to - from);
    }
};

// One interval of a measure: the main line polls for length, its passes counted in the time
// that neither the signals nor another process took.
cost_interval fake_interval(void* context, bool busy, int64_t length, int64_t spacing) {
    FakeHost* h = (FakeHost*)context;
    h->armed =
        busy ? schedule_dense(&h->s, spacing, h->now + length, h->now) : schedule_hold(&h->s);
    h->probing = false;
    h->armed_past = false;
    const int64_t from = h->now;
    const size_t first = h->signals.size();
    h->run_until(from + length);
    cost_interval i;
    i.wall_ns = h->now - from;
    const int64_t away = h->away_ns(from, h->now);
    i.cpu_ns = i.wall_ns - away;
    i.wakeups = h->signals.size() - first;
    const int64_t pass = from >= h->clock_step_at ? h->slow_pass_ns : h->pass_ns;
    i.passes = (uint64_t)((i.wall_ns - away - h->busy_ns(from, h->now)) / pass);
    return i;
}

void FakeHost::measure() {
    int64_t cost = 0;
    const bool measured = cost_measure_run(fake_interval, this, s.cost_ns, &cost);
    armed = schedule_resume(&s, measured, cost, now);
    armed_past = true;
    probing = false;
    run_until(now);
}

// The checks every run must pass, on the signals since the latest count was loaded.
void check_run(const FakeHost& host, const char* what) {
    for (size_t i = host.loaded_before; i < host.signals.size(); i++) {
        const Signal& sig = host.signals[i];
        ASSERT_EQ(sig.batch.late, sig.late_by_definition) << what << ", signal " << i;
        ASSERT_LE(sig.batch.edges, (uint32_t)BATCH_MAX) << what;
        if (sig.mode != SCHEDULE_RUN) {
            ASSERT_EQ(sig.batch.edges, 0u) << what << ": a measure's wake-up, signal " << i;
            continue;
        }
        if (sig.probe) continue;
        // Edges still owed come sooner: the main line gets nine times what a wake-up and its
        // batch take.
        if (sig.owed) {
            ASSERT_GE(sig.armed - sig.entry,
                      (BATCH_TIME_FACTOR + 1) * (sig.beyond + sig.cost) - 2 * sig.cost)
                << what << ", signal " << i;
            continue;
        }
        // Never before the floor allows: a floor after the time this wake-up was armed for (or
        // the pair's first, after a probe), unless it came early, a signal of a count loaded
        // since; and the floor less two wake-ups after its entry, however late it came; and a
        // batch's own time nine times over on top.
        const bool early = sig.entry < sig.armed_for;
        if (!early) {
            ASSERT_GE(sig.armed - sig.armed_for, sig.floor) << what << ", signal " << i;
        }
        ASSERT_GE(sig.armed - sig.entry, sig.floor + BATCH_TIME_FACTOR * sig.beyond - 2 * sig.cost)
            << what << ", signal " << i;
        // On the grid.
        const uint64_t k = grid_edges_by(&host.s.grid, sig.armed);
        ASSERT_EQ(grid_edge_ns(&host.s.grid, k), sig.armed) << what << ", signal " << i;
    }
    // Every grid point passed by the last entry was delivered, on time or late.
    if (!host.s.owed && host.s.mode == SCHEDULE_RUN) {
        uint64_t passed = 0;
        while (edge_passed(host.s.grid, passed + 1, host.signals.back().entry)) passed++;
        EXPECT_EQ(host.delivered, passed) << what;
    }
}

// Held over every 100 ms window: at the floors of these costs (at most 10 ms) that is 10 wake-ups
// or more, so a window's share is the schedule's and not one signal's; and it is short enough
// that a stretch of starved main line can't hide in an average over the run.
const int64_t WINDOW = 100 * MS;

// The cap on signals: the floor's share, one wake-up more for where the window falls, and the
// edges' own time.
double cap(int64_t floor, const Costs& c, uint32_t divisor) {
    const double wakeups = (double)WINDOW / (double)floor + 1;
    return wakeups * (double)c.whole() / (double)WINDOW +
           (double)c.per_edge / (double)grid_period_ns(divisor) * 1.01;
}

void check_share(const FakeHost& host, int64_t from, int64_t to, double limit, const char* what) {
    for (int64_t w = from; w + WINDOW <= to; w += WINDOW) {
        EXPECT_LE(host.share(w, w + WINDOW), limit)
            << what << ", window at " << (w - START_NS) / MS << " ms";
    }
}

// This project's hosts: a wake-up takes 22 µs of the main line, of which a probe sees 2.
const Costs VM = {1 * US, 500, 500, 10, 20 * US};

TEST(TimerSchedule, TheMainLineKeepsItsShareAndEveryEdgeIsDeliveredOnTheGrid) {
    struct Case {
        const char* what;
        uint32_t divisor;
        Costs costs;
        bool quiet;  // at most 1 % of the edges late
    } cases[] = {
        {"free signals, scale 32768", 2, {0, 0, 0, 0}, true},
        {"1 us, scale 32768", 2, {300, 200, 500, 3}, true},
        {"the VM, scale 32768", 2, VM, true},
        {"the VM, scale 3000", 21, VM, true},
        {"the VM, scale 1000", 65, VM, true},
        {"the VM, scale 300", 218, VM, true},
        {"the VM, scale 20", 3276, VM, true},
        {"the VM, scale 1", 65536, VM, true},
        {"50 us, all after the exit, scale 32768", 2, {0, 0, 50 * US, 0}, true},
        {"200 us, scale 32768", 2, {25 * US, 5 * US, 20 * US, 40, 150 * US}, true},
        // The timer fires 100 µs late, 60 periods: those edges are late, and more than 1 %.
        {"the VM, the timer 100 us late, scale 32768",
         2,
         {1 * US, 500, 500, 10, 20 * US, 100 * US},
         false},
        {"the VM, the timer 100 us late, scale 1000",
         65,
         {1 * US, 500, 500, 10, 20 * US, 100 * US},
         false},
    };
    for (const Case& c : cases) {
        FakeHost host(c.costs);
        host.boot(c.divisor);
        const int64_t from = host.now;
        EXPECT_EQ(host.s.probe_cost_ns, c.costs.probed()) << c.what << ": the start-up probes";
        EXPECT_EQ(host.s.probe_count, (uint32_t)STARTUP_PROBES) << c.what;
        EXPECT_NEAR((double)host.s.cost_ns, (double)c.costs.whole(),
                    0.02 * (double)c.costs.whole() + 1)
            << c.what << ": the start-up measure";
        const int64_t floor = schedule_floor_ns(&host.s);
        EXPECT_EQ(floor, std::max<int64_t>(FLOOR_MIN_NS, FLOOR_COST_FACTOR * host.s.cost_ns));
        host.run_until(from + 2000 * MS);
        check_run(host, c.what);
        check_share(host, from, host.now, cap(floor, c.costs, c.divisor), c.what);
        EXPECT_EQ(host.s.late * 100 <= host.s.edges, c.quiet)
            << c.what << ": " << host.s.late << " late of " << host.s.edges;
        // The ticks keep pace with the grid: at the end they lag it by one wake-up's edges at most.
        const uint64_t lag = grid_edges_by(&host.s.grid, host.now) - host.delivered;
        const int64_t period = grid_period_ns(c.divisor);
        EXPECT_LE((int64_t)lag * period, floor + c.costs.whole() + c.costs.fires_late + period)
            << c.what;
        EXPECT_EQ(schedule_floor_ns(&host.s), floor) << c.what << ": the floor moved";
    }
}

// What the measure finds is what a wake-up costs the main line end to end, the hardware timer's
// part included, which no probe sees; a main line starved by the wake-ups, a processor that
// slows down, and intervals that lose the processor don't mislead it.
TEST(TimerCost, TheMeasureFindsWhatAWakeUpTakesFromTheMainLine) {
    struct Case {
        const char* what;
        Costs costs;
        int64_t slow_pass_ns;  // the polling loop's pass, 10 ns, from 5 ms into the measure on
        int64_t away_every;    // the process waits 300 µs for a processor this often (0: never)
        uint32_t intervals;    // the most the measure may take
    } cases[] = {
        {"1 us, all seen by a probe", {300, 200, 500, 3}, 10, 0, 2 * COST_SAMPLES + 1},
        {"the VM", VM, 10, 0, 2 * COST_SAMPLES + 1},
        {"200 us, the main line starved in the busy intervals",
         {25 * US, 5 * US, 20 * US, 40, 150 * US},
         10,
         0,
         2 * COST_SAMPLES + 1},
        {"the processor's clock slows by a third", VM, 15, 0, 2 * COST_SAMPLES + 3},
        {"another process every 5 ms", VM, 10, 5 * MS, COST_INTERVALS_MAX},
    };
    for (const Case& c : cases) {
        FakeHost host(c.costs);
        host.boot(2);
        host.run_until(host.now + 200 * MS);
        const int64_t measure_at = host.now;
        host.clock_step_at = measure_at + 5 * MS;
        host.slow_pass_ns = c.slow_pass_ns;
        if (c.away_every > 0) {
            for (int64_t t = measure_at + c.away_every / 2; t < measure_at + 200 * MS;
                 t += c.away_every) {
                host.away.push_back({t, t + 300 * US});
            }
        }
        const uint32_t measures = host.s.measures;
        const uint64_t measure_wakeups = host.s.measure_wakeups;
        const size_t first = host.signals.size();
        host.measure();
        const int64_t took = host.now - measure_at;
        EXPECT_EQ(host.s.measures, measures + 1) << c.what;
        // Its wake-ups, the resumed one aside, counted apart for the diagnostic.
        EXPECT_EQ(host.s.measure_wakeups - measure_wakeups, host.signals.size() - first - 1)
            << c.what;
        EXPECT_NEAR((double)host.s.cost_ns, (double)c.costs.whole(), 0.03 * (double)c.costs.whole())
            << c.what;
        // Its intervals, 1 ms each or 25 wake-ups at the previous cost, 15 of them on a quiet
        // host; the last signal of the busy ones may end past an interval's end.
        const int64_t length = cost_interval_ns(c.costs.whole());
        EXPECT_LE(took, c.intervals * length + COST_INTERVALS_MAX * c.costs.whole() + 300 * US)
            << c.what;
        // Its edges, held back, came at once after it, none of them late but those the resumed
        // wake-up's own delivery made (it came a period or more after its time at scale 32768).
        const Signal& resumed = host.signals.back();
        EXPECT_EQ(resumed.mode, SCHEDULE_RUN);
        EXPECT_TRUE(host.delivered == grid_edges_by(&host.s.grid, resumed.entry) ||
                    resumed.batch.edges == BATCH_MAX)
            << c.what;
        EXPECT_LE(resumed.batch.late, (uint32_t)(c.costs.before / grid_period_ns(2) + 1)) << c.what;
        host.run_until(host.now + 200 * MS);
        check_run(host, c.what);
    }
}

// The floor is set by the first measure and stays through every test: a later measure raises it
// when the wake-ups would take more than 1 % at the floor in force, and never lowers it, so the
// calibration's resolution holds. A measure that finds nothing leaves it as it is; before any,
// it is FLOOR_UNMEASURED_NS.
TEST(TimerCost, TheFloorRisesOnlyWhenTheCostHasMoreThanDoubled) {
    const Costs low = VM, higher = {1 * US, 500, 500, 10, 26 * US},
                high = {1 * US, 500, 500, 10, 50 * US};
    struct Step {
        const char* what;
        Costs costs;
        bool everything_lost;  // another process holds the processor throughout the measure
        int64_t floor;         // after the measure, in µs
    } steps[] = {
        {"start-up", low, false, 200 * 22},  {"a little more", higher, false, 200 * 22},
        {"a blip", high, true, 200 * 22},    {"more than doubled", high, false, 200 * 52},
        {"back down", low, false, 200 * 52},
    };
    FakeHost host(low);
    Costs now_costs = low;
    host.costs = [&](int64_t) { return now_costs; };
    for (const Step& st : steps) {
        now_costs = st.costs;
        if (&st == steps) {
            host.boot(65);
        } else {
            if (st.everything_lost) {
                for (int64_t t = host.now; t < host.now + 200 * MS; t += 2 * MS) {
                    host.away.push_back({t, t + MS});
                }
            }
            const uint32_t failed = host.s.measures_failed;
            host.measure();
            host.away.clear();
            EXPECT_EQ(host.s.measures_failed, failed + (st.everything_lost ? 1 : 0)) << st.what;
            host.loaded_before = host.signals.size();
        }
        EXPECT_NEAR((double)schedule_floor_ns(&host.s), (double)st.floor * US,
                    0.03 * (double)(st.floor * US))
            << st.what;
        // A test at that floor: it holds throughout.
        const int64_t floor = schedule_floor_ns(&host.s);
        host.run_until(host.now + 2000 * MS);
        check_run(host, st.what);
        for (size_t i = host.loaded_before; i < host.signals.size(); i++) {
            ASSERT_EQ(host.signals[i].floor, floor) << st.what;
        }
    }

    FakeHost lost(low);
    for (int64_t t = START_NS; t < START_NS + 200 * MS; t += 2 * MS)
        lost.away.push_back({t, t + MS});
    lost.boot(2);
    EXPECT_EQ(lost.s.measures, 0u);
    EXPECT_EQ(schedule_floor_ns(&lost.s), FLOOR_UNMEASURED_NS);
}

// Late is a wake-up that came a period or more after the time it was armed for: the edges from
// that one on which lie a period or more behind its entry. Edges the floor held back are not.
TEST(TimerSchedule, AWakeUpIsLateByThePeriodsItCameAfterItsTime) {
    struct Case {
        uint32_t divisor;
        int64_t delay;  // from the armed time to the entry
        uint64_t late;  // per wake-up
    } cases[] = {
        {65, 6 * US, 0},  // scale 1000: a period is 54.9 µs
        {65, 46 * US, 0},  {65, 86 * US, 1},
        {65, 206 * US, 3}, {2, 1 * US, 0},     // scale 32768: 1.676 µs
        {2, 6 * US, 3},    {3276, 2 * MS, 0},  // scale 20: 2.75 ms
        {3276, 3 * MS, 1},
    };
    for (const Case& c : cases) {
        FakeHost host({1 * US, 500, 500, 10, c.delay - 1 * US});
        host.costs = [&](int64_t) {  // the measures see the VM
            Costs k = VM;
            if (host.s.measures > 0) k = {1 * US, 500, 500, 10, 0, c.delay - 1 * US};
            return k;
        };
        host.boot(c.divisor);
        const uint64_t late = host.s.late;
        const uint64_t wakeups = host.s.wakeups;
        host.run_until(host.now + 2000 * MS);
        check_run(host, "the late rule");
        EXPECT_EQ(host.s.late - late, c.late * (host.s.wakeups - wakeups))
            << "divisor " << c.divisor << ", " << c.delay / US << " us after the armed time";
    }
}

// Stopped (Ctrl-Z, then fg) or descheduled for long: the edges owed come in batches of at most
// BATCH_MAX, late but for those the floor had held back before, each followed by nine times what
// it took for the main line, until the tick count has caught up with the grid.
TEST(TimerSchedule, AfterALongAbsenceTheOwedEdgesCatchUpInBoundedBatches) {
    const Costs c = {1 * US, 500, 500, 5, 20 * US};  // 5 ns an edge: 164 µs for a full batch
    FakeHost host(c);
    host.boot(2);
    host.run_until(host.now + 200 * MS);
    const int64_t away_until = host.now + 10000 * MS;  // 5.97 million edges
    host.away.push_back({host.now, away_until});
    // Those before the edge the timer is armed for, the floor holds back.
    const uint32_t held =
        (uint32_t)(grid_first_edge_from(&host.s.grid, host.armed) - 1 - host.delivered);
    const size_t before = host.signals.size();
    host.run_until(away_until + 2000 * MS);
    check_run(host, "after the absence");

    size_t batches = 0;
    int64_t caught_up = 0;
    for (size_t i = before; i < host.signals.size(); i++) {
        const Signal& sig = host.signals[i];
        if (sig.batch.edges == BATCH_MAX) {
            EXPECT_EQ(sig.batch.late, batches == 0 ? BATCH_MAX - held : (uint32_t)BATCH_MAX);
            batches++;
        } else if (caught_up == 0 && sig.entry > away_until) {
            caught_up = sig.entry;
        }
    }
    EXPECT_GE(batches, 5967000u / BATCH_MAX) << "the owed edges came in full batches";
    ASSERT_NE(caught_up, 0) << "the tick count never caught up";
    EXPECT_LT(caught_up - away_until, 1000 * MS);
    check_share(host, away_until, caught_up, 1.0 / (BATCH_TIME_FACTOR + 1) + 0.001, "catching up");
    check_share(host, caught_up + WINDOW, host.now, cap(schedule_floor_ns(&host.s), c, 2),
                "caught up");
}

// restore_clock while a wake-up is armed: the new count's first edge comes one period after the
// load, none of the old grid's after it; a signal of the old count, still pending, delivers
// nothing.
TEST(TimerSchedule, ACountLoadedWhileAWakeUpIsArmedStartsAGridOfItsOwn) {
    const Costs c = VM;
    FakeHost host(c);
    host.boot(2);
    host.run_until(host.now + 50 * MS);
    const int64_t loaded = host.now + 3 * US;  // between two wake-ups
    host.run_until(loaded);
    host.load(65536);
    EXPECT_EQ(host.armed, loaded + 54925494);
    const uint64_t late_before = host.s.late;

    const size_t before = host.signals.size();
    host.now += 1 * US;
    host.armed_past = true;
    host.signal();  // the old count's signal, held off across the load
    EXPECT_EQ(host.signals.back().batch.edges, 0u);
    host.run_until(loaded + 200 * MS);
    check_run(host, "the standard rate again");
    std::vector<int64_t> entries;  // of the wake-ups that delivered an edge
    for (size_t i = before; i < host.signals.size(); i++) {
        if (host.signals[i].batch.edges > 0) entries.push_back(host.signals[i].entry);
    }
    const int64_t delivery = c.timer + c.before;
    const std::vector<int64_t> expected = {
        loaded + 54925494 + delivery, loaded + 109850987 + delivery, loaded + 164776480 + delivery};
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(host.s.late, late_before);
}

}  // namespace
