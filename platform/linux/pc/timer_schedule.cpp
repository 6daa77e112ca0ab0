// The wake-up schedule: edges due at each entry, the next time to arm at each exit, the probes,
// a measure's intervals and the floor its cost sets.
#include "timer_schedule.h"

static int64_t later(int64_t a, int64_t b) { return a > b ? a : b; }
static uint64_t higher(uint64_t a, uint64_t b) { return a > b ? a : b; }

int64_t schedule_floor_ns(const timer_schedule* s) {
    return s->floor_ns > 0 ? s->floor_ns : FLOOR_UNMEASURED_NS;
}

// The median of the probes; of an even number, the upper one.
static int64_t median_probe(const timer_schedule* s) {
    int64_t sorted[STARTUP_PROBES];
    for (uint32_t i = 0; i < s->probe_count; i++) {
        uint32_t j = i;
        for (; j > 0 && sorted[j - 1] > s->probes[i]; j--) sorted[j] = sorted[j - 1];
        sorted[j] = s->probes[i];
    }
    return sorted[s->probe_count / 2];
}

static void take_probe(timer_schedule* s, int64_t sample_ns) {
    if (s->probe_count >= STARTUP_PROBES) return;
    s->probes[s->probe_count++] = sample_ns;
    s->probe_cost_ns = median_probe(s);
}

// The edge to wake up for: the next one not yet delivered, or the first at or after t.
static int64_t edge_to_arm(timer_schedule* s, int64_t t_ns) {
    uint64_t k = grid_first_edge_from(&s->grid, t_ns);
    if (k < s->delivered + 1) k = s->delivered + 1;
    s->armed_ns = grid_edge_ns(&s->grid, k);
    return s->armed_ns;
}

// How many of the edges first..last lie in lo..hi.
static uint64_t overlap(uint64_t first, uint64_t last, uint64_t lo, uint64_t hi) {
    if (lo < first) lo = first;
    if (hi > last) hi = last;
    return hi >= lo ? hi - lo + 1 : 0;
}

int64_t schedule_load(timer_schedule* s, uint32_t divisor, int64_t now_ns) {
    s->grid.origin_ns = now_ns;
    s->grid.divisor = divisor;
    s->delivered = 0;
    s->late_through = 0;
    s->owed = false;
    s->probing = false;  // the main line has run: a pair begun before is no probe any more
    if (s->mode != SCHEDULE_RUN) return SCHEDULE_NO_WAKEUP;  // the measure's end arms it
    return edge_to_arm(s, s->from_ns + schedule_floor_ns(s));
}

int64_t schedule_start(timer_schedule* s, int64_t now_ns) {
    s->mode = SCHEDULE_RUN;
    s->startup_left = STARTUP_PROBES;
    s->probing = false;
    s->armed_ns = now_ns;
    return now_ns;
}

timer_batch schedule_entry(timer_schedule* s, int64_t entry_ns) {
    s->entry_ns = entry_ns;
    s->wakeups++;
    timer_batch batch = {0, 0};
    if (s->mode != SCHEDULE_RUN) {  // a measure's: the edges wait for its end
        s->measure_wakeups++;
        return batch;
    }

    // The floor counts from the time this wake-up was armed for, or for a probe's second signal,
    // which is no wake-up of its own, from where the first one's counted. Never from after the
    // entry (a signal of a count loaded since, still pending, comes before its time), and never
    // from more than two wake-ups' cost before it: however late a wake-up came, the main line
    // gets the floor less that.
    int64_t from_ns = s->probing ? s->from_ns : s->armed_ns;
    if (from_ns > entry_ns) from_ns = entry_ns;
    s->from_ns = later(from_ns, entry_ns - 2 * s->cost_ns);

    const uint64_t due = grid_edges_by(&s->grid, entry_ns);
    const uint64_t owed = due > s->delivered ? due - s->delivered : 0;
    s->owed = owed > BATCH_MAX;
    batch.edges = s->owed ? BATCH_MAX : (uint32_t)owed;
    if (batch.edges > 0) {
        // Late: from the edge this wake-up was armed for, those a period or more behind the
        // entry (edge k is, once edge k + 1 is due too); and those a late wake-up left owed.
        const uint64_t first = s->delivered + 1, last = s->delivered + batch.edges;
        const uint64_t armed_edge = grid_first_edge_from(&s->grid, s->armed_ns);
        const uint64_t late_from = higher(armed_edge, s->late_through + 1);
        batch.late = (uint32_t)(overlap(first, last, 1, s->late_through) +
                                (due > 0 ? overlap(first, last, late_from, due - 1) : 0));
        if (due > armed_edge && due - 1 > s->late_through) s->late_through = due - 1;
        s->delivered += batch.edges;
    }
    s->edges += batch.edges;
    s->late += batch.late;
    return batch;
}

int64_t schedule_exit(timer_schedule* s, int64_t exit_ns) {
    if (s->mode == SCHEDULE_DENSE) {
        const int64_t next = exit_ns + s->dense_spacing_ns;
        return next <= s->dense_until_ns ? next : SCHEDULE_NO_WAKEUP;
    }
    if (s->mode == SCHEDULE_HOLD) return SCHEDULE_NO_WAKEUP;

    const int64_t handler_ns = exit_ns - s->entry_ns;
    if (s->probing) {
        take_probe(s, exit_ns - s->probe_exit_ns);
        s->probe_handler_ns = handler_ns;
        s->probing = false;
        if (s->startup_left > 0) s->startup_left--;
    }
    // A probe while edges are still owed would time a batch, not a signal.
    if (s->startup_left > 0 && !s->owed) {
        s->probing = true;
        s->probe_exit_ns = exit_ns;
        s->armed_ns = exit_ns;
        return exit_ns;
    }
    // A handler longer than the probe's (a batch of edges) takes that from the main line: the
    // next wake-up waits BATCH_TIME_FACTOR times as long again beyond the floor. With edges still
    // owed, the main line gets that many times the batch and the wake-up alone, so that the count
    // catches up soon: a test that far behind is late in any case.
    const int64_t beyond = later(0, handler_ns - s->probe_handler_ns);
    s->batch_ns += beyond;
    const int64_t gap = s->owed
                            ? later(FLOOR_MIN_NS, (BATCH_TIME_FACTOR + 1) * (beyond + s->cost_ns))
                            : schedule_floor_ns(s) + BATCH_TIME_FACTOR * beyond;
    return edge_to_arm(s, s->from_ns + gap);
}

int64_t schedule_hold(timer_schedule* s) {
    s->mode = SCHEDULE_HOLD;
    s->probing = false;
    return SCHEDULE_NO_WAKEUP;
}

int64_t schedule_dense(timer_schedule* s, int64_t spacing_ns, int64_t until_ns, int64_t now_ns) {
    s->mode = SCHEDULE_DENSE;
    s->probing = false;
    s->dense_spacing_ns = spacing_ns;
    s->dense_until_ns = until_ns;
    return now_ns + spacing_ns;
}

int64_t schedule_resume(timer_schedule* s, bool measured, int64_t cost_ns, int64_t now_ns) {
    s->mode = SCHEDULE_RUN;
    if (measured) {
        s->cost_ns = cost_ns;
        s->measures++;
        if (s->floor_ns == 0 || cost_ns * FLOOR_RAISE_FACTOR > s->floor_ns) {
            s->floor_ns = later(FLOOR_MIN_NS, FLOOR_COST_FACTOR * cost_ns);
        }
    } else {
        s->measures_failed++;
    }
    // Edges held back until now were held on purpose: from this time on a wake-up can be late.
    s->armed_ns = now_ns;
    s->from_ns = now_ns;
    return now_ns;
}
