// Every instruction wrapper of the MS-DOS layer: port output, the interrupt flag, segment
// reads, far peeks and the INT 21h services. gcc assumes ES = DS and DF = 0 around its code:
// each wrapper that changes ES or DS puts it back, and none touches DF. Each INT 21h wrapper
// names every register that function returns; DOS keeps the others.
#pragma once

#include <stdint.h>

#include "dos_services.h"

// Each function number goes to AH, its subfunction or argument to AL.
static inline uint16_t dos_ax(uint8_t function, uint8_t al) {
    return (uint16_t)(function << 8 | al);
}

static inline void x86_outb(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

static inline void x86_cli(void) { asm volatile("cli" : : : "memory"); }
static inline void x86_sti(void) { asm volatile("sti" : : : "memory"); }

static inline uint16_t x86_cs(void) {
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

// A byte or word of another segment, through FS, which gcc never uses.
static inline uint8_t far_peek8(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%%bx), %0"
                 : "=q"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

static inline uint16_t far_peek16(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%%bx), %0"
                 : "=r"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

// A doubleword of another segment, read and written through FS.
static inline uint32_t far_peek32(uint16_t segment, uint16_t offset) {
    uint32_t value;
    asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%%bx), %0"
                 : "=r"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

static inline void far_poke32(uint16_t segment, uint16_t offset, uint32_t value) {
    asm volatile("movw %w0, %%fs\n\tmovl %2, %%fs:(%%bx)"
                 :
                 : "r"(segment), "b"(offset), "r"(value)
                 : "memory");
}

// 35h: the vector as ES:BX, returned as the vector holds it (offset low, segment high).
static inline uint32_t dos_get_vector(uint8_t vector) {
    uint16_t ax = dos_ax(DOS_GET_VECTOR, vector);
    uint16_t bx;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %%ax\n\tpopw %%es"
                 : "+a"(ax), "=b"(bx)
                 :
                 : "memory");
    return (uint32_t)ax << 16 | bx;
}

// 25h: DS:DX becomes the vector. DOS writes it with interrupts off.
static inline void dos_set_vector(uint8_t vector, uint32_t address) {
    asm volatile("pushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(dos_ax(DOS_SET_VECTOR, vector)), "d"((uint16_t)address),
                   "b"((uint16_t)(address >> 16))
                 : "memory");
}

// 40h: count bytes from DS:buffer to handle. The bytes written, or minus DOS's error code.
static inline int32_t dos_write(uint16_t handle, const char* buffer, uint16_t count) {
    uint16_t ax = dos_ax(DOS_WRITE, 0);
    bool failed;
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "+a"(ax)
                 : "b"(handle), "c"(count), "d"(buffer)
                 : "memory");
    return failed ? -(int32_t)ax : ax;
}

// 4400h: the device information word of a handle; 0 on an error (a file on drive A:).
static inline uint16_t dos_device_info(uint16_t handle) {
    uint16_t ax = dos_ax(DOS_IOCTL, DOS_IOCTL_GET_INFO);
    uint16_t dx;
    bool failed;
    asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax), "=d"(dx) : "b"(handle) : "memory");
    return failed ? 0 : dx;
}

// 48h: paragraphs of memory; the block's segment, or 0 when DOS has no such block.
static inline uint16_t dos_allocate(uint16_t paragraphs) {
    uint16_t ax = dos_ax(DOS_ALLOCATE, 0);
    uint16_t bx = paragraphs;  // the largest free block on failure
    bool failed;
    asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax), "+b"(bx) : : "memory");
    return failed ? 0 : ax;
}

// 49h: gives back the block at ES.
static inline void dos_free(uint16_t segment) {
    uint16_t ax = dos_ax(DOS_FREE, 0);
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es"
                 : "+a"(ax)
                 : "b"(segment)
                 : "cc", "memory");
}

// 48h with the largest request BX can carry: DOS refuses it and names its largest free block in
// BX, in paragraphs. A block that large can't be free in real mode; were it granted, it goes back.
static inline uint16_t dos_largest_block(void) {
    uint16_t ax = dos_ax(DOS_ALLOCATE, 0);
    uint16_t bx = 0xFFFF;
    bool failed;
    asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax), "+b"(bx) : : "memory");
    if (!failed) dos_free(ax);
    return bx;
}

// 0Bh: TRUE when a keystroke is waiting.
static inline bool dos_key_ready(void) {
    uint16_t ax = dos_ax(DOS_KEY_READY, 0);
    asm volatile("int $0x21" : "+a"(ax) : : "memory");
    return (uint8_t)ax != 0;
}

// 07h: the next keystroke's character, waiting for one; extended keys come as 0 then a code.
static inline uint8_t dos_read_key(void) {
    uint16_t ax = dos_ax(DOS_READ_KEY, 0);
    asm volatile("int $0x21" : "+a"(ax) : : "memory");
    return (uint8_t)ax;
}

// INT 16h 01h: TRUE when the BIOS holds a keystroke; it stays there.
static inline bool bios_key_ready(void) {
    uint16_t ax = BIOS_KEY_READY << 8;  // the keystroke comes back in AX
    bool empty;
    asm volatile("int $0x16" : "=@ccz"(empty), "+a"(ax) : : "memory");
    return !empty;
}

// INT 16h 00h: takes the next keystroke, waiting for one; its character (0 for extended keys).
static inline uint8_t bios_read_key(void) {
    uint16_t ax = BIOS_READ_KEY << 8;
    asm volatile("int $0x16" : "+a"(ax) : : "memory");
    return (uint8_t)ax;
}

// 4Ch: ends the program with status.
__attribute__((noreturn)) static inline void dos_exit(uint8_t status) {
    asm volatile("int $0x21" : : "a"(dos_ax(DOS_EXIT, status)) : "memory");
    __builtin_unreachable();
}
