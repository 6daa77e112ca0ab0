// The block that every body and walk covers: 1 KB at every access width, so that the smallest
// area and a sweep's first size hold one. Read by the assembler too: preprocessor lines only.
#pragma once

#define BLOCK_BYTES 1024
