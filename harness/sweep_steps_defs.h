// Numbers the sweep's steps share with the MS-DOS program's assembly (sweep_steps_real386.S):
// defines only, so that the assembler can include them too.
#ifndef KESTREL_SWEEP_STEPS_DEFS_H
#define KESTREL_SWEEP_STEPS_DEFS_H

// Two rates lie on one plateau when they are within this many per cent of its median, and two
// plateaus are a step apart when their medians differ by more than this; per cents are rounded
// to whole ones, as the line prints them. Set from repeated sweeps on a shared virtual machine
// and in DOSBox (bench/results/sweep_noise.md).
#define SWEEP_STEP_PERCENT 6

// The rows as the 386 build lays them out; sweep_steps.h holds the structures to them there.
#define SWEEP_ROW_BYTES_386 44       // sizeof(sweep_row)
#define SWEEP_ROW_RESULTS_386 4      // offsetof(sweep_row, results)
#define BENCH_RESULT_BYTES_386 20    // sizeof(bench_result)
#define BENCH_RESULT_MEASURED_386 0  // offsetof(bench_result, measured)
#define BENCH_RESULT_CONFLICT_386 2  // offsetof(bench_result, conflict)
#define BENCH_RESULT_RATE_386 16     // offsetof(bench_result, whole_rate)
#define SWEEP_PLATEAU_MAX_386 44     // SWEEP_SIZES_MAX + 1: the rates of a plateau and one more

#endif
