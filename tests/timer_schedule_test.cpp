// The host timer's logic over a fake clock: the grid's arithmetic, and a simulated host whose
// signals cost time before the handler's entry, in the handler and after its exit, driving the
// schedule as the kernel would. No real time involved.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "pc_hw.h"
#include "timer_schedule.h"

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

// What a signal costs the simulated host, from the moment the timer fires (or the previous
// handler's return, for a signal already pending) to the return from this one.
struct Costs {
    int64_t before;    // the kernel's delivery, up to the handler's entry
    int64_t handler;   // the handler's own time, less its edges
    int64_t after;     // the re-arm's return and sigreturn, after the handler's exit
    int64_t per_edge;  // the handler's time for each edge it delivers
    // How late the timer fires after the time it was armed for, the main line running meanwhile
    // (a host's timer slack); a signal already pending comes at once all the same.
    int64_t fires_late = 0;
    int64_t whole() const { return before + handler + after; }
};

// One signal as the host saw it.
struct Signal {
    int64_t fired;  // when the timer fired, or the previous return for one already pending
    int64_t entry, exit, back;
    timer_batch batch;
    uint32_t late_by_definition;  // of the batch, edges a period or more behind the entry
    int64_t armed_for;            // when the timer was armed to fire (a probe pair's first)
    int64_t armed;                // what the exit armed
    bool probe;                   // armed a time already past
    int64_t floor;                // the floor as of that exit
    int64_t cost;                 // and the cost
};

// The host: one one-shot timer, its signal held off inside the handler, the main line running
// whenever no signal is due. The test's main line may load counts and go away (stopped, or
// descheduled) at set times.
struct FakeHost {
    timer_schedule s = {};
    int64_t now = START_NS;
    int64_t armed = 0;
    std::function<Costs(int64_t)> costs;
    std::function<int64_t(const Signal&)> extra_after;  // e.g. a preemption after one return
    std::vector<Signal> signals;
    size_t loaded_before = 0;  // the signal that came first after the latest count was loaded
    uint64_t delivered = 0;    // edges of the current grid, as the test counts them
    bool probing = false;      // the latest signal armed a time already past
    int64_t pair_armed_for = 0;
    int64_t away_from = 0, away_until = 0;

    explicit FakeHost(Costs c) : costs([c](int64_t) { return c; }) {}

    void signal() {
        if (now >= away_from && now < away_until) now = away_until;
        Signal sig = {};
        sig.fired = now;
        sig.armed_for = probing ? pair_armed_for : armed;
        const Costs c = costs(now);
        sig.entry = now + c.before;
        sig.batch = schedule_entry(&s, sig.entry);
        for (uint64_t k = delivered + 1; k <= delivered + sig.batch.edges; k++) {
            if (edge_passed(s.grid, k + 1, sig.entry)) sig.late_by_definition++;
        }
        delivered += sig.batch.edges;
        sig.exit = sig.entry + c.handler + c.per_edge * sig.batch.edges;
        sig.armed = schedule_exit(&s, sig.exit);
        sig.probe = sig.armed <= sig.exit;
        if (sig.probe && !probing) pair_armed_for = sig.armed_for;
        probing = sig.probe;
        sig.floor = schedule_floor_ns(&s);
        sig.cost = s.cost_ns;
        sig.back = sig.exit + c.after + (extra_after ? extra_after(sig) : 0);
        now = sig.back;
        armed = sig.armed;
        signals.push_back(sig);
    }
    // The main line runs until t, taking every signal that comes meanwhile.
    void run_until(int64_t t) {
        for (;;) {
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
        delivered = 0;
        probing = false;
        loaded_before = signals.size();
    }
    // Power-on at the standard rate, the start-up probes, then the program's own count.
    void boot(uint32_t divisor) {
        load(65536);
        armed = schedule_start(&s, now);
        run_until(now);
        load(divisor);
    }
    // The share of [from, to) that signals took.
    double share(int64_t from, int64_t to) const {
        int64_t busy = 0;
        for (const Signal& sig : signals) {
            const int64_t a = std::max(sig.fired, from), b = std::min(sig.back, to);
            if (b > a) busy += b - a;
        }
        return (double)busy / (double)(to - from);
    }
};

// The checks every run must pass, on the signals since the latest count was loaded.
void check_run(const FakeHost& host, const char* what) {
    for (size_t i = host.loaded_before; i < host.signals.size(); i++) {
        const Signal& sig = host.signals[i];
        ASSERT_EQ(sig.batch.late, sig.late_by_definition) << what << ", signal " << i;
        ASSERT_LE(sig.batch.edges, (uint32_t)BATCH_MAX) << what;
        if (sig.probe) continue;
        // Never before the floor allows: a floor after the time this wake-up was armed for (or
        // the pair's first, after a probe), unless it came early, a signal of a count loaded
        // since; and the floor less two signals after its entry, however late it came.
        const bool early = sig.entry < sig.armed_for;
        if (!early) {
            ASSERT_GE(sig.armed - sig.armed_for, sig.floor) << what << ", signal " << i;
        }
        ASSERT_GE(sig.armed - sig.entry, sig.floor - 2 * sig.cost) << what << ", signal " << i;
        // Nor before a long handler's own time allows.
        const int64_t handler = sig.exit - sig.entry;
        ASSERT_GE(sig.armed - sig.entry, FLOOR_COST_FACTOR * handler - 2 * sig.cost) << what;
        // On the grid.
        const uint64_t k = grid_edges_by(&host.s.grid, sig.armed);
        ASSERT_EQ(grid_edge_ns(&host.s.grid, k), sig.armed) << what << ", signal " << i;
    }
    // Every grid point passed by the last entry was delivered, on time or late.
    if (!host.s.owed) {
        uint64_t passed = 0;
        while (edge_passed(host.s.grid, passed + 1, host.signals.back().entry)) passed++;
        EXPECT_EQ(host.delivered, passed) << what;
    }
}

// The cap on signals: the floor's tenth, plus the probes, each one extra signal, plus half a per
// cent while the batches settle (what a handler takes beyond a probe's counts from the next
// wake-up on, so the floor lags a growing batch by one wake-up).
double cap(int64_t window, int64_t cost) {
    const double probes = (double)window / PROBE_INTERVAL_NS + 1;
    return 1.0 / FLOOR_COST_FACTOR + probes * (double)cost / (double)window + 0.005;
}

// Held over every 100 ms window: at the floors of these costs (at most 500 µs) that is 200 wake-ups
// or more, so a window's share is the schedule's and not one signal's; and it is short enough
// that a stretch of starved main line can't hide in an average over the run.
const int64_t WINDOW = 100 * MS;

void check_share(const FakeHost& host, int64_t from, int64_t to, int64_t cost, const char* what) {
    for (int64_t w = from; w + WINDOW <= to; w += WINDOW) {
        EXPECT_LE(host.share(w, w + WINDOW), cap(WINDOW, cost))
            << what << ", window at " << (w - START_NS) / MS << " ms";
    }
}

TEST(TimerSchedule, TheMainLineKeepsItsShareAndEveryEdgeIsDeliveredOnTheGrid) {
    struct Case {
        const char* what;
        uint32_t divisor;
        Costs costs;
        // The period is longer than the floor: no edge late.
        bool on_time;
    } cases[] = {
        {"free signals, scale 32768", 2, {0, 0, 0, 0}, false},
        {"1 us, scale 32768", 2, {300, 200, 500, 3}, false},
        {"18 us, scale 32768", 2, {6 * US, 1 * US, 11 * US, 3}, false},
        {"18 us, scale 1000", 65, {6 * US, 1 * US, 11 * US, 3}, false},
        {"18 us, scale 300", 218, {6 * US, 1 * US, 11 * US, 3}, true},   // 183 us > 180
        {"18 us, scale 305", 214, {6 * US, 1 * US, 11 * US, 3}, false},  // 179 us
        {"18 us, scale 20", 3276, {6 * US, 1 * US, 11 * US, 3}, true},
        {"18 us, all after the exit", 2, {0, 0, 18 * US, 0}, false},
        {"50 us, scale 32768", 2, {25 * US, 5 * US, 20 * US, 40}, false},
        {"50 us, scale 1", 65536, {25 * US, 5 * US, 20 * US, 40}, true},
        // Every wake-up shows trouble; the probes it asks for are spaced out.
        {"18 us, the timer 100 us late", 2, {6 * US, 1 * US, 11 * US, 3, 100 * US}, false},
    };
    for (const Case& c : cases) {
        FakeHost host(c.costs);
        host.boot(c.divisor);
        const int64_t from = host.now;
        EXPECT_EQ(host.s.cost_ns, c.costs.whole()) << c.what << ": the start-up probes";
        EXPECT_EQ(schedule_floor_ns(&host.s),
                  std::max<int64_t>(FLOOR_MIN_NS, FLOOR_COST_FACTOR * c.costs.whole()));
        EXPECT_EQ(host.s.probe_count, (uint32_t)STARTUP_PROBES) << c.what;
        host.run_until(from + 2000 * MS);
        check_run(host, c.what);
        check_share(host, from, host.now, c.costs.whole(), c.what);
        EXPECT_EQ(host.s.late == 0, c.on_time) << c.what << ": " << host.s.late << " late";
        // The ticks keep pace with the grid: at the end they lag it by one wake-up's edges at most.
        const uint64_t lag = grid_edges_by(&host.s.grid, host.now) - host.delivered;
        const int64_t period = grid_period_ns(c.divisor);
        EXPECT_LE((int64_t)lag * period, schedule_floor_ns(&host.s) + c.costs.whole() + period)
            << c.what;
        // The estimate stays where the start-up put it; the probes' second handlers deliver a few
        // edges of their own.
        EXPECT_LE(std::llabs(host.s.cost_ns - c.costs.whole()), 2 * US) << c.what;
        // Probes: those of the start-up, then one per interval, and where the wake-ups show
        // trouble, one in PROBE_SPACING wake-ups at most.
        uint64_t probes = 0;
        for (const Signal& sig : host.signals) probes += sig.probe;
        const uint64_t troubled = c.costs.fires_late > 0 ? host.s.wakeups / PROBE_SPACING : 0;
        EXPECT_LE(probes, STARTUP_PROBES + 2000 * MS / PROBE_INTERVAL_NS + 1 + troubled) << c.what;
    }
}

// A jump is followed within a window, four probe intervals: three probes of the new cost make
// the median, and the pair that straddles the jump may time neither cost. One that makes the
// wake-ups come late (more delivery before the handler's entry) is probed at once, and followed
// far sooner.
TEST(TimerSchedule, ACostThatJumpsIsFollowedSoon) {
    const Costs low = {6 * US, 1 * US, 11 * US, 3}, high = {25 * US, 5 * US, 20 * US, 40};
    const Costs slow_delivery = {150 * US, 10 * US, 40 * US, 3};
    struct Case {
        const char* what;
        Costs first, then;
        int64_t followed_within;
    } cases[] = {
        {"18 to 50 us", low, high, WINDOW},
        {"50 to 18 us", high, low, WINDOW},
        {"18 to 200 us, the wake-ups late", low, slow_delivery, 15 * MS},
    };
    for (const Case& c : cases) {
        const int64_t jump = START_NS + 500 * MS;
        FakeHost host(c.first);
        host.costs = [&](int64_t t) { return t < jump ? c.first : c.then; };
        host.boot(2);
        host.run_until(jump + c.followed_within);
        EXPECT_LE(std::llabs(host.s.cost_ns - c.then.whole()), 2 * US) << c.what;
        host.run_until(START_NS + 2000 * MS);
        check_run(host, c.what);
        check_share(host, START_NS, jump, c.first.whole(), c.what);
        const int64_t settled = jump + WINDOW;
        check_share(host, settled, host.now, c.then.whole(), c.what);
        // While the estimate lags, the signals take no more than the new cost over the old floor.
        const double ratio = (double)c.then.whole() / (double)c.first.whole();
        EXPECT_LE(host.share(jump, settled), cap(WINDOW, c.then.whole()) * std::max(1.0, ratio))
            << c.what;
    }
}

TEST(TimerSchedule, AProbeStretchedByPreemptionDoesNotRaiseTheFloor) {
    const Costs c = {6 * US, 1 * US, 11 * US, 3};
    FakeHost host(c);
    // After every third probe's first return, the process waits 5 ms for the processor.
    int probes = 0;
    host.extra_after = [&](const Signal& sig) -> int64_t {
        return sig.probe && ++probes % 3 == 0 ? 5 * MS : 0;
    };
    host.boot(2);
    host.run_until(host.now + 1000 * MS);
    check_run(host, "preempted probes");
    EXPECT_GT(probes, 30);
    EXPECT_LE(std::llabs(host.s.cost_ns - c.whole()), 2 * US);
    EXPECT_LT(schedule_floor_ns(&host.s), FLOOR_COST_FACTOR * (c.whole() + 2 * US));
}

// Stopped (Ctrl-Z, then fg) or descheduled for long: the edges owed come in batches of at most
// BATCH_MAX, all late, each batch followed by ten times its own time for the main line, until
// the tick count has caught up with the grid.
TEST(TimerSchedule, AfterALongAbsenceTheOwedEdgesCatchUpInBoundedBatches) {
    const Costs c = {6 * US, 1 * US, 11 * US, 5};  // 5 ns an edge: 164 µs for a full batch
    FakeHost host(c);
    host.boot(2);
    host.run_until(host.now + 200 * MS);
    host.away_from = host.now;
    host.away_until = host.now + 10000 * MS;  // 5.97 million edges
    const size_t before = host.signals.size();
    host.run_until(host.away_until + 2000 * MS);
    check_run(host, "after the absence");

    size_t batches = 0;
    int64_t caught_up = 0;
    for (size_t i = before; i < host.signals.size(); i++) {
        const Signal& sig = host.signals[i];
        if (sig.batch.edges == BATCH_MAX) {
            batches++;
            EXPECT_EQ(sig.batch.late, (uint32_t)BATCH_MAX);
        } else if (caught_up == 0 && sig.entry > host.away_until) {
            caught_up = sig.entry;
        }
    }
    EXPECT_GE(batches, 5967000u / BATCH_MAX) << "the owed edges came in full batches";
    ASSERT_NE(caught_up, 0) << "the tick count never caught up";
    EXPECT_LT(caught_up - host.away_until, 1000 * MS);
    check_share(host, host.away_until, host.now, c.whole() + BATCH_MAX * c.per_edge, "catching up");
    EXPECT_LE(std::llabs(host.s.cost_ns - c.whole()), 2 * US) << "no probe timed a batch";
}

// restore_clock while a wake-up is armed: the new count's first edge comes one period after the
// load, none of the old grid's after it; a signal of the old count, still pending, delivers
// nothing.
TEST(TimerSchedule, ACountLoadedWhileAWakeUpIsArmedStartsAGridOfItsOwn) {
    const Costs c = {6 * US, 1 * US, 11 * US, 3};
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
    host.signal();  // the old count's signal, held off across the load
    EXPECT_EQ(host.signals.back().batch.edges, 0u);
    host.run_until(loaded + 200 * MS);
    check_run(host, "the standard rate again");
    std::vector<int64_t> entries;  // of the wake-ups that delivered an edge
    for (size_t i = before; i < host.signals.size(); i++) {
        if (host.signals[i].batch.edges > 0) entries.push_back(host.signals[i].entry);
    }
    const std::vector<int64_t> expected = {
        loaded + 54925494 + c.before, loaded + 109850987 + c.before, loaded + 164776480 + c.before};
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(host.s.late, late_before);
}

}  // namespace
