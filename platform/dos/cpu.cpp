// The processor's side of the seam: port output, the interrupt flag, vector 8 and our routines'
// addresses as vectors hold them.
#include "pc_hw.h"
#include "platform.h"
#include "x86.h"

void pf_outb(uint16_t port, uint8_t value) { x86_outb(port, value); }

void pf_cli(void) { x86_cli(); }
void pf_sti(void) { x86_sti(); }

isr_addr pf_get_vector8(void) { return dos_get_vector(TIMER_VECTOR); }

// DOS writes both words with interrupts off: IRQ 0 sees the old handler or the new one.
void pf_set_vector8(isr_addr handler) { dos_set_vector(TIMER_VECTOR, handler); }

isr_addr pf_isr_address(void (*routine)(void)) {
    return far_make(x86_cs(), (uint16_t)(uintptr_t)routine);
}
