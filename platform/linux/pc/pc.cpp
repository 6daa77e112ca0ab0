// The simulated PC: port bus, IRQ 0 dispatch, vector 8 and the BIOS timer handler.
#include "pc.h"

#include "pc_hw.h"

pc_machine pc;

void pc_power_on(void (*timer_period)(uint32_t divisor)) {
    pit_reset(&pc.pit);
    pic_reset(&pc.pic);
    pc.vector8 = bios_timer_isr;
    pc.timer_period = timer_period;
    pc.log_count = 0;
    pc.bios_ticks = 0;
    pc.irq0_raised = 0;
    pc.irq0_taken = 0;
    pc.irq0_late = 0;
    pc_outb(PIT_COMMAND, PIT_CMD_COUNTER0_SQUARE);
    pc_outb(PIT_COUNTER0, 0);
    pc_outb(PIT_COUNTER0, 0);
}

void pc_outb(uint16_t port, uint8_t value) {
    pc.log[pc.log_count % PORT_LOG_SIZE] = port_write{port, value};
    pc.log_count++;
    switch (port) {
        case PIT_COMMAND:
        case PIT_COUNTER0:
            if (pit_write(&pc.pit, port, value) && pc.timer_period) pc.timer_period(pc.pit.divisor);
            break;
        case PIC_COMMAND:
            pic_write(&pc.pic, port, value);
            break;
        default:
            break;
    }
}

port_write pc_logged(uint32_t i) { return pc.log[(pc.log_count - 1 - i) % PORT_LOG_SIZE]; }

void pc_irq0(void) {
    pc.irq0_raised++;
    pic_raise(&pc.pic);
    // A request that came while one was in service is taken as soon as that one has ended.
    while (pic_acknowledge(&pc.pic)) {
        pc.irq0_taken++;
        pc.vector8();
    }
}

void pc_irq0_late(uint32_t edges) { pc.irq0_late += edges; }

uint32_t pc_irq0_late_total(void) { return pc.irq0_late + pc.pic.merged; }

void bios_timer_isr(void) {
    pc.bios_ticks++;
    pc_outb(PIC_COMMAND, PIC_EOI);
}
