// The Linux layer's witness of a machine taken away, driven by hand: IRQ 0 raised and edges made
// late by the test, the clocks its own, no real time involved.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "clock.h"
#include "pc.h"
#include "pc_hw.h"
#include "watch.h"

namespace {

int64_t wall_ns, cpu_ns;  // the test's clocks
void test_times(int64_t* wall, int64_t* cpu) {
    *wall = wall_ns;
    *cpu = cpu_ns;
}

// A machine without the host timer, as every test here but one has it.
void no_timer(bool, watch_reading* reading) {
    reading->wakeups = 0;
    reading->batch_ns = 0;
    reading->cost_ns = 0;
}

// The clock installed at scale 20 on a machine just powered on, the watch on the test's clocks.
struct Watched : ::testing::Test {
    void SetUp() override {
        pc_power_on(nullptr);
        ticks.ticks_long = 0;
        tick_count = 0;
        tick_scale = 20;
        old_handler = pf_get_vector8();
        SET_CLOCK_RATE(tick_scale);
        pf_set_vector8(pf_isr_address(clock_handler));
        watch_read_times = test_times;
        watch_read_timer = no_timer;
        wall_ns = 1000000000;
        cpu_ns = 5000000;
    }
    void TearDown() override { restore_clock(); }
};

// One test's two loops: ticks delivered, how many of them late, and the processor time the
// process had.
struct Span {
    int delivered;
    uint32_t late;
    int64_t wall_ms;
    int64_t cpu_ms;
    bool taken;
};

TEST_F(Watched, TheMachineIsTakenBeyondOnePercentOfTheSpan) {
    const Span cases[] = {
        {200, 0, 2000, 2000, false},  // the machine to itself
        {200, 2, 2000, 2000, false},  // 2 of 200 edges late: 1 %, no more
        {200, 3, 2000, 2000, true},   // 3 of 200
        {36, 1, 2000, 2000, true},    // one tick of a short test at the standard rate
        {200, 0, 2000, 1980, false},  // the processor 1 % short: no more than that
        {200, 0, 2000, 1979, true},   // a millisecond more
        {200, 0, 2000, 1000, true},   // half the machine: another process on its CPU
        {0, 0, 0, 0, false},          // an empty span
    };
    for (const Span& c : cases) {
        pf_machine_taken();  // ends whatever span came before: this one starts
        for (int i = 0; i < c.delivered; i++) pc_irq0();
        pc_irq0_late(c.late);
        wall_ns += c.wall_ms * 1000000;
        cpu_ns += c.cpu_ms * 1000000;
        EXPECT_EQ(pf_machine_taken() != 0, c.taken) << "case " << (&c - cases);
    }
    EXPECT_EQ(ticks.ticks_long, 200 * 6 + 36) << "every delivered tick reached the clock";
}

TEST_F(Watched, OnlyWhatHappensAfterTheStartCounts) {
    pc_irq0_late(50);  // before the watch: another test's trouble
    wall_ns += 5000000000;
    pf_machine_taken();
    for (int i = 0; i < 100; i++) pc_irq0();
    wall_ns += 1000000000;
    cpu_ns += 1000000000;
    EXPECT_EQ(pf_machine_taken(), 0);
}

void no_eoi_isr() {}

// Requests the controller merged because one was still held count as late edges.
TEST_F(Watched, RequestsMergedByTheControllerCountAsLate) {
    pf_machine_taken();
    for (int i = 0; i < 50; i++) pc_irq0();
    pf_set_vector8(no_eoi_isr);
    for (int i = 0; i < 4; i++) pc_irq0();  // one in service, one held, two merged into it
    pc_outb(PIC_COMMAND, PIC_EOI);
    EXPECT_EQ(pc_irq0_late_total(), 2u);
    wall_ns += 1000000000;
    cpu_ns += 1000000000;
    EXPECT_NE(pf_machine_taken(), 0);
}

// What the wake-ups took: each at the mean of the costs measured before and after the span (or
// the one measured), and the batches' own time; beyond 1 % of the span, the machine was taken.
TEST(WatchLoss, TheWakeUpsTakingMoreThanOnePercentTakeTheMachine) {
    struct Case {
        const char* what;
        uint64_t wakeups;
        int64_t cost_before_us, cost_after_us, batch_us;
        bool taken;
    } cases[] = {
        {"the floor's half per cent", 455, 22, 22, 0, false},
        {"1 %, no more", 909, 22, 22, 0, false},  // 19.998 ms
        {"a wake-up more", 910, 22, 22, 0, true},
        {"the cost doubled meanwhile", 455, 22, 66, 0, true},  // 44 µs each
        {"and fell back", 455, 66, 22, 0, true},
        {"none measured before: the one after", 455, 0, 44, 0, true},
        {"none measured after", 455, 22, 0, 0, false},
        {"batches beside the wake-ups", 455, 22, 22, 10001, true},
        {"a worker, which takes no signal", 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        watch_reading from = {1000000000, 5000000, 0, 0, 7, 3000, c.cost_before_us * 1000};
        watch_reading to = from;
        to.wall_ns += 2000000000;
        to.cpu_ns += 2000000000;
        to.wakeups += c.wakeups;
        to.batch_ns += c.batch_us * 1000;
        to.cost_ns = c.cost_after_us * 1000;
        EXPECT_EQ(watch_taken(&from, &to), c.taken) << c.what;
    }
}

// The timer as a test plays it: its totals, and a measure that takes 20 ms and 60 wake-ups of
// its own and finds the next cost of a list.
struct FakeTimer {
    uint64_t wakeups = 0;
    int64_t cost_ns = 22000;
    std::vector<int64_t> next_costs;
    int measures = 0;
};
FakeTimer fake_timer;
void fake_timer_side(bool measure, watch_reading* reading) {
    if (measure) {
        fake_timer.cost_ns = fake_timer.next_costs[(size_t)fake_timer.measures++];
        fake_timer.wakeups += 60;
        wall_ns += 20000000;
        cpu_ns += 20000000;
    }
    reading->wakeups = fake_timer.wakeups;
    reading->batch_ns = 0;
    reading->cost_ns = fake_timer.cost_ns;
}

// The cost is measured once a test's span has ended, never as one starts, and the measure's own
// time and wake-ups belong to no span: a test is judged at the costs around it.
TEST_F(Watched, ATestIsJudgedAtTheCostMeasuredAfterIt) {
    watch_read_timer = fake_timer_side;
    fake_timer = FakeTimer();
    fake_timer.next_costs = {22000, 66000, 22000};
    const struct {
        uint64_t wakeups;
        int64_t wall_ms;
        bool taken;
    } tests[] = {
        {455, 2000, false},  // 22 µs before and after: half a per cent
        {455, 2000, true},   // 66 µs after: 1 % at their mean
        {0, 100, false},     // nothing of its own: the measure after it is no part of it
    };
    for (const auto& t : tests) {
        const int measures = fake_timer.measures;
        pf_machine_taken();
        EXPECT_EQ(fake_timer.measures, measures) << "measured as a test starts";
        fake_timer.wakeups += t.wakeups;
        wall_ns += t.wall_ms * 1000000;
        cpu_ns += t.wall_ms * 1000000;
        EXPECT_EQ(pf_machine_taken() != 0, t.taken) << "test " << (&t - tests);
    }
    EXPECT_EQ(fake_timer.measures, 3);
}

// Each worker's own clocks: the wall shared, the processor time the thread's.
thread_local int64_t thread_cpu_ms;
void thread_times(int64_t* wall, int64_t* cpu) {
    *wall = wall_ns;
    *cpu = thread_cpu_ms * 1000000;
}

// Two workers watch at once, each its own span on its own processor time: one whose processor
// was taken for a quarter of its span is seen so even while the other's span holds its own, and
// the other, which had its processor throughout, is not. Spans in one shared place, or the
// process's processor time for all, would mix them up.
TEST_F(Watched, EachThreadWatchesASpanOfItsOwn) {
    watch_read_times = thread_times;
    wall_ns = 1000000000;
    thread_cpu_ms = 1000;
    pf_machine_taken();  // the main thread's span starts
    int second_verdict = -1, second_first_call = -1;
    std::thread second([&] {
        thread_cpu_ms = 0;
        second_first_call = pf_machine_taken();  // no span of its own yet: nothing to say
        wall_ns += 2000000000;
        thread_cpu_ms = 2000;
        second_verdict = pf_machine_taken();
    });
    second.join();
    EXPECT_EQ(second_first_call, 0);
    EXPECT_EQ(second_verdict, 0) << "its processor throughout";
    wall_ns += 2000000000;
    thread_cpu_ms += 3000;  // 3 of the 4 seconds since its start
    EXPECT_NE(pf_machine_taken(), 0) << "the main thread lost a quarter of its span";
}

}  // namespace
