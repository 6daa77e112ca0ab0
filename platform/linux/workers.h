// The workers of the Linux layer: threads pinned one to a CPU, run together on one function and
// meeting at barriers. What the rest of the layer needs to know of them.
#pragma once

// How many workers the run in progress has: 1 outside a run.
int workers_running(void);
