// The sweep's threshold for its steps, as a define alone, which bench/sweep_noise.py reads too.
#ifndef KESTREL_SWEEP_STEPS_DEFS_H
#define KESTREL_SWEEP_STEPS_DEFS_H

// Two rates lie on one plateau when they are within this many per cent of its median, and two
// plateaus are a step apart when their medians differ by more than this; per cents are rounded
// to whole ones, as the line prints them. Set from repeated sweeps on a shared virtual machine
// and in DOSBox (bench/results/sweep_noise.md).
#define SWEEP_STEP_PERCENT 6

#endif
