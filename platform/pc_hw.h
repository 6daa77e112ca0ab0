// Ports and command bits of the PC's 8253/8254 timer and 8259 interrupt controller, shared by
// the clock that drives them and the Linux layer that models them. Plain #defines so that
// assembly can use them too.
#pragma once

#define PIT_INPUT_HZ 1193180L  // the timer's input clock

#define PIT_COUNTER0 0x40  // data port of counter 0
#define PIT_COMMAND 0x43   // mode/command register

// Command byte fields.
#define PIT_SEL_SHIFT 6
#define PIT_SEL_MASK 0xC0
#define PIT_SEL_COUNTER0 0x00
#define PIT_ACCESS_MASK 0x30
#define PIT_ACCESS_LATCH 0x00
#define PIT_ACCESS_LOW 0x10
#define PIT_ACCESS_HIGH 0x20
#define PIT_ACCESS_LOW_HIGH 0x30
#define PIT_MODE_MASK 0x0E
#define PIT_MODE_SHIFT 1
#define PIT_MODE3_SQUARE_WAVE 0x06
#define PIT_BCD 0x01
#define PIT_BINARY 0x00

// Counter 0, low byte then high byte, mode 3, binary: the PC's standard setting (0x36).
#define PIT_CMD_COUNTER0_SQUARE \
    (PIT_SEL_COUNTER0 | PIT_ACCESS_LOW_HIGH | PIT_MODE3_SQUARE_WAVE | PIT_BINARY)

#define PIC_COMMAND 0x20            // 8259 command port (OCW2)
#define PIC_EOI 0x20                // non-specific end of interrupt
#define PIC_OCW2_SPECIFIC_EOI 0x60  // specific end of interrupt; low 3 bits name the level

#define TIMER_VECTOR 8  // IRQ 0
