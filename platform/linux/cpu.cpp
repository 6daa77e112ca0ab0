// The processor's side of the simulated PC: port output, the interrupt flag and vector 8.
#include <signal.h>

#include "host_timer.h"
#include "pc.h"
#include "platform.h"

static sigset_t timer_signal_set(void) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, TIMER_SIGNAL);
    return set;
}

void pf_outb(uint16_t port, uint8_t value) { pc_outb(port, value); }

// Interrupts off: the timer signal waits in the kernel, one at most, as IRQ 0 would.
void pf_cli(void) {
    const sigset_t set = timer_signal_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void pf_sti(void) {
    const sigset_t set = timer_signal_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

isr_addr pf_get_vector8(void) { return pc.vector8; }
// One pointer-sized store: an interrupt sees the old handler or the new one, never half.
void pf_set_vector8(isr_addr handler) { pc.vector8 = handler; }
isr_addr pf_isr_address(void (*routine)(void)) { return routine; }
void pf_call_isr(isr_addr handler) { handler(); }
