// Far memory on Linux: what the kernel can give without swapping, shared among the areas that a
// run holds at once.
#pragma once

#include <stdint.h>

// The largest request in bytes that each of count areas held together can have, from the RAM
// the kernel could give (available, bytes; 0 when it doesn't say): an equal share of it, and at
// most what one request can name (32 bits).
uint32_t memory_share(uint64_t available, uint16_t count);
