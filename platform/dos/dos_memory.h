// The size of a DOS memory request, apart from the call so that the host can test it.
#pragma once

#include <stdint.h>

#define PARAGRAPH_BYTES 16u
#define PARAGRAPHS_MAX 0xFFFFu  // BX of function 48h holds 16 bits

// The paragraphs that hold bytes, or 0 for a request to refuse: none at all, or more than BX can
// carry. Decided in 32 bits before the count is cut to 16, where 1 MB would wrap to a small
// request (DOS even grants 0 paragraphs). The bound also refuses the last 15 bytes below 1 MB,
// which round up to 10000h paragraphs.
static inline uint16_t paragraphs_for(uint32_t bytes) {
    if (bytes == 0 || bytes > PARAGRAPHS_MAX * PARAGRAPH_BYTES) return 0;
    return (uint16_t)((bytes + (PARAGRAPH_BYTES - 1)) / PARAGRAPH_BYTES);
}
