// The workers of the Linux layer: threads pinned one to a CPU, run together on one function and
// meeting at barriers. What the rest of the layer needs to know of them.
#pragma once

// How many workers the run in progress has: 1 outside a run.
int workers_running(void);

// The CPUs of the process's affinity mask as it was at the first call, in ascending order (the
// workers' CPUs, worker 0's first): at most max of them into cpus. Returns how many the mask has
// (0 when the system won't say).
int workers_mask_cpus(int* cpus, int max);
