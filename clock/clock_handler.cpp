// The timer-interrupt handler for hosts whose platform layer enters vector 8 as a C++ call
// with the timer masked; the DOS build has its own in assembly.
#include "clock.h"
#include "pc_hw.h"

extern "C" void clock_handler(void) {
    // The main line sees this as one step: the handler runs between two of its instructions.
    ticks.ticks_long = (int32_t)((uint32_t)ticks.ticks_long + 1u);

    if (old_handler) {
        tick_count = (uint16_t)(tick_count + 1u);
        if (tick_count >= tick_scale) {
            tick_count = 0;
            pf_call_isr(old_handler);  // it sends the end of interrupt itself
            return;
        }
    }
    pf_outb(PIC_COMMAND, PIC_EOI);
}
