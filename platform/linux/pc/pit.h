// Counter 0 of the 8253/8254 interval timer: what its two ports make of the bytes written to
// them. Plain state; pc.cpp turns a newly loaded count into the period of the host timer.
#pragma once

#include <stdint.h>

struct pit_counter0 {
    uint8_t access;    // PIT_ACCESS_LOW, _HIGH or _LOW_HIGH, from the last command byte
    uint8_t mode;      // 0..5, bits 3-1 of the command byte
    bool want_high;    // low-then-high access: the next data byte is the high byte
    uint8_t low;       // the low byte, held until its high byte comes
    uint32_t divisor;  // the count in use, 1..65536 (a count of 0 is 65536); 0 until loaded
};

void pit_reset(pit_counter0* pit);
// One byte written to PIT_COMMAND or PIT_COUNTER0; true when it completed a new count.
bool pit_write(pit_counter0* pit, uint16_t port, uint8_t value);
