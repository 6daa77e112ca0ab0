/* KESTREL.COM: the image loaded at 100h behind the PSP, then .bss, then the stack, which grows
   down towards .bss. The program keeps that much of memory, rounded up to whole paragraphs
   (crt0.S gives the rest back to DOS), so every byte it saves goes to the test area. */

OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

COM_ORIGIN = 0x100;
PARAGRAPH_BYTES = 16;
/* The deepest call chain formats a report into 1 KB on the stack; 8 KB leaves room for that
   and for the interrupt handlers of whatever else is loaded, which run on our stack. */
STACK_BYTES = 0x2000;

/* The budget for what the program keeps, the PSP included: where DOS leaves 560 KB free, a
   sweep's 512 KB area with its extra (AREA_SLACK in memtests/mem_area.h) and the header DOS puts
   before that memory block must fit beside it. */
DOS_FREE_BYTES = 560 * 1024;
AREA_BYTES = 512 * 1024 + 2048;
BLOCK_HEADER_BYTES = PARAGRAPH_BYTES;
RESIDENT_MAX = DOS_FREE_BYTES - AREA_BYTES - BLOCK_HEADER_BYTES;

SECTIONS
{
    . = COM_ORIGIN;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    __image_end = .;
    /* Nothing runs constructors: a global that needs one would silently stay zero. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    .bss : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        _end = .;
    }
    /* No section: DOS loads none of it and nothing clears it. The top is where ESP starts, a
       dword boundary as gcc keeps it. */
    . = ALIGN(4);
    __stack_bottom = .;
    . += STACK_BYTES;
    __stack_top = .;
    __resident_end = ALIGN(PARAGRAPH_BYTES);
    __resident_paragraphs = ABSOLUTE(__resident_end) / PARAGRAPH_BYTES;
    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}

ASSERT(_start == COM_ORIGIN, "_start must be the first byte of the .COM")
ASSERT(SIZEOF(.init_array) == 0, "a global with a constructor: nothing would run it")
ASSERT(__resident_end <= RESIDENT_MAX,
       "the PSP, image, .bss and stack are more than the program's budget, RESIDENT_MAX")
