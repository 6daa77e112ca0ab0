// The Linux layer's witness of a machine taken away, driven by hand: IRQ 0 raised and edges made
// late by the test, the clocks its own, no real time involved.
#include <gtest/gtest.h>

#include <thread>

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
