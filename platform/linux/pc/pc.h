// The simulated PC under the Linux layer: the port bus, the timer and interrupt controller,
// vector 8 and the BIOS's own timer handler. Everything here runs with the timer signal
// blocked: in the signal handler, or from the main line between pf_cli and pf_sti.
#pragma once

#include <stdint.h>

#include "pic.h"
#include "pit.h"
#include "platform.h"

#define PORT_LOG_SIZE 64

struct port_write {
    uint16_t port;
    uint8_t value;
};

struct pc_machine {
    pit_counter0 pit;
    pic_irq0 pic;
    volatile isr_addr vector8;
    // Where a newly loaded timer count goes: the host timer, or nothing in a test.
    void (*timer_period)(uint32_t divisor);
    // For tests only: the latest port writes, which they read back to see what the clock
    // programmed; log_count counts them all.
    port_write log[PORT_LOG_SIZE];
    uint32_t log_count;
    volatile uint32_t bios_ticks;   // the BIOS's time-of-day count
    volatile uint32_t irq0_raised;  // timer edges that reached the controller
    volatile uint32_t irq0_taken;   // interrupts that reached vector 8
    volatile uint32_t irq0_late;    // edges raised a period or more after their time
};

extern pc_machine pc;

// Resets the machine as the BIOS leaves it: its handler on vector 8, counter 0 at the standard
// rate (written through the ports, so timer_period hears of it).
void pc_power_on(void (*timer_period)(uint32_t divisor));
void pc_outb(uint16_t port, uint8_t value);
// The timer's output edge: IRQ 0 is raised and, while the controller lets it, taken through
// vector 8 at once.
void pc_irq0(void);
// Of the edges raised, those the host timer brought a period or more after their time: the
// machine was taken from the program for that long.
void pc_irq0_late(uint32_t edges);
// Edges late so far, with the requests the controller merged into one already held.
uint32_t pc_irq0_late_total(void);
// For tests only: the i-th latest port write (0: the latest).
port_write pc_logged(uint32_t i);
// The handler that vector 8 holds at power-on: counts the time of day, ends the interrupt.
void bios_timer_isr(void);
