// The Linux walks of the area in use, one set per thread: the table's walks of the chosen width,
// or, where the core's own caches hold the area, the same walks written at run time with longer
// lines (memtests/walk_writer.h), and the passes one call makes (memtests/walk_plan.h).
#pragma once

#include "blocks.h"

// Puts in place the walks for an area of blocks blocks at the chosen width and the tick scale
// in use, for this thread, in place of any it had. Where the system refuses memory for code,
// the table's walks serve, and standard error says so once in the run.
void walks_prepare(block_count blocks);
// Gives back the memory that this thread's walks were written in; the table's walks, one pass a
// call, are in use until walks_prepare runs again.
void walks_release(void);
