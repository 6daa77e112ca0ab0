// Edge times in input-clock cycles: edge k is cycle k * divisor, cycle c lies at c * 10^9 / 1193180
// ns. Held in 128 bits, so that no product overflows and no rounding accumulates, however long
// the run.
#include "timer_grid.h"

#include "pc_hw.h"

typedef unsigned __int128 u128;

static const u128 NS_PER_S = 1000000000u;

int64_t grid_edge_ns(const timer_grid* grid, uint64_t k) {
    const u128 scaled = (u128)k * grid->divisor * NS_PER_S;
    const u128 ns = (scaled + (PIT_INPUT_HZ - 1)) / PIT_INPUT_HZ;  // rounded up
    return grid->origin_ns + (int64_t)ns;
}

uint64_t grid_edges_by(const timer_grid* grid, int64_t t_ns) {
    if (t_ns <= grid->origin_ns) return 0;
    const u128 elapsed = (u128)(uint64_t)(t_ns - grid->origin_ns);
    return (uint64_t)(elapsed * PIT_INPUT_HZ / ((u128)grid->divisor * NS_PER_S));
}

uint64_t grid_first_edge_from(const timer_grid* grid, int64_t t_ns) {
    // Edge k's nanosecond is at or after t exactly when edge k itself lies after t - 1.
    return grid_edges_by(grid, t_ns - 1) + 1;
}

int64_t grid_period_ns(uint32_t divisor) {
    return ((int64_t)divisor * 1000000000 + PIT_INPUT_HZ / 2) / PIT_INPUT_HZ;
}
