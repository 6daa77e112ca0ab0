// Counter 0 of the 8253/8254: the command byte and the count bytes, as the chip takes them.
#include "pit.h"

#include "pc_hw.h"

void pit_reset(pit_counter0* pit) {
    pit->access = PIT_ACCESS_LOW_HIGH;
    pit->mode = 0;
    pit->want_high = false;
    pit->low = 0;
    pit->divisor = 0;
}

static bool load(pit_counter0* pit, uint32_t count) {
    pit->divisor = (count == 0) ? 65536u : count;  // binary counting: 0 stands for 65536
    return true;
}

bool pit_write(pit_counter0* pit, uint16_t port, uint8_t value) {
    if (port == PIT_COMMAND) {
        if ((value & PIT_SEL_MASK) != PIT_SEL_COUNTER0) return false;  // counters 1, 2, read-back
        const uint8_t access = value & PIT_ACCESS_MASK;
        if (access == PIT_ACCESS_LATCH) return false;  // latching leaves mode and count alone
        pit->access = access;
        pit->mode = (uint8_t)((value & PIT_MODE_MASK) >> PIT_MODE_SHIFT);
        pit->want_high = false;  // a command byte restarts the low/high sequence
        return false;
    }
    if (port != PIT_COUNTER0) return false;

    switch (pit->access) {
        case PIT_ACCESS_LOW:
            return load(pit, value);
        case PIT_ACCESS_HIGH:
            return load(pit, (uint32_t)value << 8);
        default:
            if (!pit->want_high) {
                pit->low = value;
                pit->want_high = true;
                return false;
            }
            pit->want_high = false;
            return load(pit, pit->low | ((uint32_t)value << 8));
    }
}
