// IRQ 0 of the 8259 interrupt controller: the request latch and the in-service bit. A request
// raised while one is already held merges into it; none is taken while one is in service.
#pragma once

#include <stdint.h>

struct pic_irq0 {
    bool requested;   // a request is held (IRR)
    bool in_service;  // taken and not yet ended (ISR)
    uint32_t merged;  // requests lost because one was already held
};

void pic_reset(pic_irq0* pic);
// The timer's output edge.
void pic_raise(pic_irq0* pic);
// The processor takes the interrupt if one is held and none is in service: true, and it is
// now in service.
bool pic_acknowledge(pic_irq0* pic);
// One byte written to PIC_COMMAND: an end of interrupt ends the one in service.
void pic_write(pic_irq0* pic, uint16_t port, uint8_t value);
