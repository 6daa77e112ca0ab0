// The tick clock: the raised timer rate, the timer-interrupt handler and the ways back.
#pragma once

#include "bench_defs.h"
#include "platform.h"

// The timer's divisor for a scale: 65536 / scale in signed 32 bits, cut to 16. Scale 1 gives 0,
// which the timer takes as 65536; every other scale gives 2..32768, rounded down.
static inline uint16_t clock_divisor(uint16_t scale_factor) {
    const int32_t quotient = (int32_t)65536 / (int32_t)scale_factor;
    return (uint16_t)quotient;
}

extern "C" {

// Shared with the handler, which only reads tick_scale and old_handler; the main line writes
// them only while the handler is not on vector 8.
extern volatile uint16_t tick_count;   // ticks since the previous handler was last called
extern volatile uint16_t tick_scale;   // factor by which the timer rate is raised, 1..32768
extern volatile isr_addr old_handler;  // the handler found on vector 8; null: none

// The interrupt routine on vector 8: counts a tick, passes every tick_scale-th one on.
void clock_handler(void);

// Programs timer counter 0 for scale_factor (1..32768) times the standard rate.
void SET_CLOCK_RATE(uint16_t scale_factor);
// Standard rate back, then the previous handler back on vector 8; safe to call again.
void restore_clock(void);
// Puts the clock back; its zero result ends the program.
int16_t ctrlbrk_handler(void);

}  // extern "C"
