// The access widths of each processor the program runs on, one line a width, narrowest first:
// its bits, the feature the processor must offer (PF_FEATURE_ ...), and whether it has lea
// twins for the bandwidth loop (TWINS or NO_TWINS). The table (widths_table.cpp), the help and the
// tests take them from here; a width's walks are in walks_*.S, named walkBITS_load, _store,
// _lea (with twins) and _empty. A new width is a line here and its walks there.
// Read by the assembler too: preprocessor lines only.
#pragma once

#if defined(__x86_64__)
#define ACCESS_WIDTHS(FIRST, NEXT) \
    FIRST(32, NONE, TWINS)         \
    NEXT(64, NONE, TWINS)          \
    NEXT(128, SSE2, NO_TWINS)      \
    NEXT(256, AVX2, NO_TWINS)      \
    NEXT(512, AVX512F, NO_TWINS)
#elif defined(__aarch64__)
#define ACCESS_WIDTHS(FIRST, NEXT) \
    FIRST(32, NONE, TWINS)         \
    NEXT(64, NONE, TWINS)          \
    NEXT(128, ASIMD, NO_TWINS)
#endif

#ifdef ACCESS_WIDTHS
// "32, 64, 128": the widths as the help lists them, in BMK_ACCESS_BITS's entry of the table of
// settings. Under DOS the 386's 32 bits alone (widths_real386.cpp), which no setting changes.
#define WIDTH_TEXT_FIRST(bits, feature, twins) #bits
#define WIDTH_TEXT_NEXT(bits, feature, twins) ", " #bits
#define ACCESS_WIDTHS_TEXT ACCESS_WIDTHS(WIDTH_TEXT_FIRST, WIDTH_TEXT_NEXT)
#endif
