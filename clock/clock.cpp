// The tick clock's state, the timer's rate and the ways of putting it back.
#include "clock.h"

#include "pc_hw.h"

extern "C" {
volatile clock_union ticks;
volatile uint16_t tick_count;
volatile uint16_t tick_scale = 1;
volatile isr_addr old_handler;
}

static_assert(sizeof(tick_count) == 2 && sizeof(tick_scale) == 2,
              "the handler compares tick_count with tick_scale as 16-bit words");

void SET_CLOCK_RATE(uint16_t scale_factor) {
    const uint16_t divisor = clock_divisor(scale_factor);
    const uint8_t div_low = (uint8_t)(divisor & 0xFF);
    const uint8_t div_high = (uint8_t)(divisor >> 8);

    // The command byte and both count bytes must reach the timer as one sequence.
    pf_cli();
    pf_outb(PIT_COMMAND, PIT_CMD_COUNTER0_SQUARE);
    pf_outb(PIT_COUNTER0, div_low);
    pf_outb(PIT_COUNTER0, div_high);
    pf_sti();
}

void restore_clock(void) {
    SET_CLOCK_RATE(1);
    if (old_handler) {
        pf_set_vector8(old_handler);
        old_handler = 0;
    }
}

int16_t ctrlbrk_handler(void) {
    restore_clock();
    return 0;
}
