// The tick clock on the simulated PC, driven by hand: IRQ 0 raised by the test, the port
// writes read back from the machine's log, no real time involved.
#include <gtest/gtest.h>

#include <vector>

#include "clock.h"
#include "pc.h"
#include "pc_hw.h"

bool operator==(const port_write& a, const port_write& b) {
    return a.port == b.port && a.value == b.value;
}

namespace {

std::vector<uint32_t> periods;  // every count the timer was loaded with
void record_period(uint32_t divisor) { periods.push_back(divisor); }

// The machine as the BIOS leaves it, with the clock's state as at program load.
void power_on() {
    periods.clear();
    pc_power_on(record_period);
    ticks.ticks_long = 0;
    tick_count = 0;
    tick_scale = 1;
    old_handler = 0;
}

// The port writes since mark, oldest first.
std::vector<port_write> writes_since(uint32_t mark) {
    std::vector<port_write> out;
    for (uint32_t i = pc.log_count - mark; i-- > 0;) out.push_back(pc_logged(i));
    return out;
}

void install(uint16_t scale) {
    tick_scale = scale;
    ticks.ticks_long = 0;
    old_handler = pf_get_vector8();
    SET_CLOCK_RATE(tick_scale);
    pf_set_vector8(pf_isr_address(clock_handler));
}

TEST(SetClockRate, ProgramsCounter0ForTheScale) {
    struct Case {
        uint16_t scale;
        uint8_t low, high;
        uint32_t divisor;
    } cases[] = {
        {1, 0x00, 0x00, 65536}, {2, 0x00, 0x80, 32768}, {3, 0x55, 0x55, 21845},
        {20, 0xCC, 0x0C, 3276}, {1000, 0x41, 0x00, 65}, {32768, 0x02, 0x00, 2},
    };
    for (const Case& c : cases) {
        power_on();
        const uint32_t mark = pc.log_count;
        SET_CLOCK_RATE(c.scale);
        const std::vector<port_write> expected = {
            {PIT_COMMAND, 0x36}, {PIT_COUNTER0, c.low}, {PIT_COUNTER0, c.high}};
        EXPECT_EQ(writes_since(mark), expected) << "scale " << c.scale;
        EXPECT_EQ(pc.pit.divisor, c.divisor) << "scale " << c.scale;
        EXPECT_EQ(pc.pit.mode, 3);
        ASSERT_EQ(periods.size(), 2u);  // power-on, then this
        EXPECT_EQ(periods.back(), c.divisor);
    }
}

TEST(ClockHandler, AtScale4PassesEveryFourthTickOn) {
    power_on();
    install(4);
    for (int tick = 1; tick <= 8; tick++) {
        const uint32_t mark = pc.log_count;
        const uint32_t bios_before = pc.bios_ticks;
        pc_irq0();
        EXPECT_EQ(ticks.ticks_long, tick);
        const bool passed_on = tick % 4 == 0;
        EXPECT_EQ(pc.bios_ticks, bios_before + (passed_on ? 1 : 0)) << "tick " << tick;
        EXPECT_EQ(tick_count, passed_on ? 0 : tick % 4) << "tick " << tick;
        // Exactly one end of interrupt either way: the handler's own, or the BIOS's.
        const std::vector<port_write> eoi = {{PIC_COMMAND, PIC_EOI}};
        EXPECT_EQ(writes_since(mark), eoi) << "tick " << tick;
        EXPECT_FALSE(pc.pic.in_service);
    }
}

TEST(ClockHandler, AtScale1EveryTickGoesToThePreviousHandler) {
    power_on();
    install(1);
    for (int tick = 1; tick <= 5; tick++) pc_irq0();
    EXPECT_EQ(ticks.ticks_long, 5);
    EXPECT_EQ(pc.bios_ticks, 5u);
    EXPECT_EQ(tick_count, 0);
}

TEST(ClockHandler, WithNoPreviousHandlerCountsAndAcknowledgesEveryTick) {
    power_on();
    tick_scale = 2;
    tick_count = 1;
    old_handler = 0;
    pf_set_vector8(pf_isr_address(clock_handler));
    for (int tick = 1; tick <= 3; tick++) {
        const uint32_t mark = pc.log_count;
        pc_irq0();
        const std::vector<port_write> eoi = {{PIC_COMMAND, PIC_EOI}};
        EXPECT_EQ(writes_since(mark), eoi);
    }
    EXPECT_EQ(ticks.ticks_long, 3);
    EXPECT_EQ(pc.bios_ticks, 0u);
    EXPECT_EQ(tick_count, 1) << "nothing to pass on: tick_count stays where it is";
}

TEST(ClockHandler, LowHalfWrapsIntoTheHighHalf) {
    power_on();
    install(2);
    ticks.ticks_long = 0xFFFF;
    pc_irq0();
    EXPECT_EQ(ticks.ticks_long, 0x10000);
    EXPECT_EQ(ticks.ticks[0], 0);
    EXPECT_EQ(ticks.ticks[1], 1);
    ticks.ticks_long = 0x7FFFFFFF;
    pc_irq0();
    EXPECT_EQ(ticks.ticks_long, INT32_MIN) << "wraps as the 386's increment does";
}

TEST(RestoreClock, PutsTimerBackBeforeVectorAndIsSafeTwice) {
    power_on();
    const isr_addr bios = pf_get_vector8();
    install(20);
    ASSERT_EQ(pf_get_vector8(), pf_isr_address(clock_handler));

    const std::vector<port_write> standard = {
        {PIT_COMMAND, 0x36}, {PIT_COUNTER0, 0x00}, {PIT_COUNTER0, 0x00}};
    uint32_t mark = pc.log_count;
    restore_clock();
    EXPECT_EQ(writes_since(mark), standard);
    EXPECT_EQ(pc.pit.divisor, 65536u);
    EXPECT_EQ(pf_get_vector8(), bios);
    EXPECT_EQ(old_handler, nullptr);

    // The second call programs the standard rate again and leaves vector 8 alone.
    const isr_addr elsewhere = pf_isr_address(clock_handler);
    pf_set_vector8(elsewhere);
    mark = pc.log_count;
    restore_clock();
    EXPECT_EQ(writes_since(mark), standard);
    EXPECT_EQ(pf_get_vector8(), elsewhere);
}

TEST(RestoreClock, CtrlBreakHandlerRestoresAndReturnsZero) {
    power_on();
    const isr_addr bios = pf_get_vector8();
    install(1000);
    EXPECT_EQ(ctrlbrk_handler(), 0);
    EXPECT_EQ(pc.pit.divisor, 65536u);
    EXPECT_EQ(pf_get_vector8(), bios);
}

// The interrupt controller under the handlers: one request held at most, nothing delivered
// while one is in service.
int deliveries;
int nested_raises;
void no_eoi_isr() { deliveries++; }
void raising_isr() {
    deliveries++;
    for (int i = 0; i < nested_raises; i++) pc_irq0();  // edges while this one is in service
    nested_raises = 0;
    pc_outb(PIC_COMMAND, PIC_EOI);
}

TEST(InterruptController, HoldsOffIrq0UntilTheEndOfInterrupt) {
    power_on();
    deliveries = 0;
    pf_set_vector8(no_eoi_isr);
    pc_irq0();
    pc_irq0();
    pc_irq0();
    EXPECT_EQ(deliveries, 1) << "no end of interrupt: no further delivery";
    EXPECT_TRUE(pc.pic.requested);
    EXPECT_EQ(pc.pic.merged, 1u);
    pc_outb(PIC_COMMAND, PIC_EOI);
    pf_set_vector8(raising_isr);
    pc_irq0();
    EXPECT_EQ(deliveries, 2) << "the held request and the new edge are one";
}

TEST(InterruptController, TakesAHeldRequestAfterTheHandlerEnds) {
    power_on();
    deliveries = 0;
    pf_set_vector8(raising_isr);
    nested_raises = 3;
    pc_irq0();
    EXPECT_EQ(deliveries, 2) << "three edges in service make one request, taken after the first";
    EXPECT_FALSE(pc.pic.in_service);
    EXPECT_FALSE(pc.pic.requested);
}

TEST(Timer, TakesTheCountBytesAsTheChipDoes) {
    struct Case {
        std::vector<port_write> writes;
        uint32_t divisor;  // 0: no count loaded
    } cases[] = {
        {{{PIT_COMMAND, 0x36}, {PIT_COUNTER0, 0x34}, {PIT_COUNTER0, 0x12}}, 0x1234},
        {{{PIT_COMMAND, 0x36}, {PIT_COUNTER0, 0x34}}, 0},  // half a count loads nothing
        {{{PIT_COMMAND, 0x36},
          {PIT_COUNTER0, 0x34},
          {PIT_COMMAND, 0x36},
          {PIT_COUNTER0, 0x78},
          {PIT_COUNTER0, 0x56}},
         0x5678},  // a command byte starts the byte pair again
        {{{PIT_COMMAND, 0x16}, {PIT_COUNTER0, 0x00}}, 65536},  // low byte only
        {{{PIT_COMMAND, 0x26}, {PIT_COUNTER0, 0x01}}, 256},    // high byte only
        {{{PIT_COMMAND, 0x36}, {PIT_COUNTER0, 0x10}, {PIT_COMMAND, 0x00}, {PIT_COUNTER0, 0x00}},
         0x0010 | 0},  // a latch command leaves the pair in progress alone
        {{{PIT_COMMAND, 0x76}, {PIT_COUNTER0, 0x02}, {PIT_COUNTER0, 0x00}},
         2},  // counter 1's command
    };
    for (const Case& c : cases) {
        pit_counter0 pit;
        pit_reset(&pit);
        for (const port_write& w : c.writes) pit_write(&pit, w.port, w.value);
        EXPECT_EQ(pit.divisor, c.divisor) << "case " << (&c - cases);
    }
}

}  // namespace
