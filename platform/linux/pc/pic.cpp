// IRQ 0 of the 8259: request, acknowledge and end of interrupt.
#include "pic.h"

#include "pc_hw.h"

// Two flags carry an edge from pic_raise through pic_acknowledge to the end-of-interrupt write, so
// one more can wait while a handler runs.
void pic_reset(pic_irq0* pic) {
    pic->requested = false;
    pic->in_service = false;
    pic->merged = 0;
}

void pic_raise(pic_irq0* pic) {
    if (pic->requested) pic->merged++;
    pic->requested = true;
}

bool pic_acknowledge(pic_irq0* pic) {
    if (!pic->requested || pic->in_service) return false;
    pic->requested = false;
    pic->in_service = true;
    return true;
}

void pic_write(pic_irq0* pic, uint16_t port, uint8_t value) {
    if (port != PIC_COMMAND) return;
    // Until this clears, pic_acknowledge keeps refusing: one further edge is held and the rest
    // only add to merged.
    if (value == PIC_EOI || value == (PIC_OCW2_SPECIFIC_EOI | 0)) pic->in_service = false;
}
