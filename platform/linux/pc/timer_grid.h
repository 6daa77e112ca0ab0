// The simulated timer's output edges on an absolute grid: edge k of a count lies k periods after
// the moment the count was loaded, a period being divisor / 1193180 seconds exactly. Times are
// nanoseconds of the host's monotonic clock; plain arithmetic, no clock read here.
#pragma once

#include <stdint.h>

struct timer_grid {
    int64_t origin_ns;  // when the count was loaded: edge 0, which is no edge of its own
    uint32_t divisor;   // input-clock cycles per period, 1..65536
};

// The first nanosecond at or after edge k.
int64_t grid_edge_ns(const timer_grid* grid, uint64_t k);
// How many edges lie at or before t: edges 1..n have come by then.
uint64_t grid_edges_by(const timer_grid* grid, int64_t t_ns);
// The first edge whose nanosecond is at or after t.
uint64_t grid_first_edge_from(const timer_grid* grid, int64_t t_ns);
// For tests only: the period in nanoseconds, rounded, which they compare intervals with; never
// for placing an edge.
int64_t grid_period_ns(uint32_t divisor);
