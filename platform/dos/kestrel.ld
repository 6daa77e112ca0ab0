/* KESTREL.COM: one 64 KB segment, the image loaded at 100h behind the PSP, then .bss, then the
   stack, which grows down from the top of the segment. */

OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

COM_ORIGIN = 0x100;
SEGMENT_TOP = 0x10000;
/* The deepest call chain formats a report into 1 KB on the stack; 8 KB leaves room for that. */
STACK_BYTES = 0x2000;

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
    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}

/* The file holds everything up to the end of .data. */
COM_FILE_MAX = 16384;

ASSERT(_start == COM_ORIGIN, "_start must be the first byte of the .COM")
ASSERT(__image_end - COM_ORIGIN <= COM_FILE_MAX, "the .COM is larger than 16 KB")
ASSERT(SIZEOF(.init_array) == 0, "a global with a constructor: nothing would run it")
ASSERT(_end <= SEGMENT_TOP - STACK_BYTES, "image, data and stack do not fit the 64 KB segment")
