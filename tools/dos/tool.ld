/* Layout of the small test-side .COM programs: one segment at 100h, entry first. */
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Image plus zeroed data must leave most of the 64 KB segment to the stack, and a tool that
   grows past this is no longer small. */
TOOL_MAX_BYTES = 8192;

SECTIONS
{
    . = 0x100;
    .text : {
        *(.text.start)
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Nothing runs constructors in these programs; kept only so the check below sees them. */
    .init_array : { *(.init_array*) *(.ctors*) }
    _image_end = .;
    /* DOS loads only the file image: whoever uses .bss clears it first. */
    .bss (NOLOAD) : {
        _bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        _bss_end = .;
    }
    _end = .;
    /DISCARD/ : { *(.note*) *(.comment) *(.eh_frame*) }
}

ASSERT(_start == 0x100, "_start must be the first byte of the .COM")
ASSERT(SIZEOF(.init_array) == 0, "a global needs a constructor, and nothing would run it")
ASSERT(_end - 0x100 <= TOOL_MAX_BYTES, "test-side .COM is too big for a tool")
