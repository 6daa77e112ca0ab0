// The wake-up schedule: edges due at each entry, the next time to arm at each exit, the probes
// and the floor they set.
#include "timer_schedule.h"

static int64_t later(int64_t a, int64_t b) { return a > b ? a : b; }

int64_t schedule_floor_ns(const timer_schedule* s) {
    return later(FLOOR_MIN_NS, FLOOR_COST_FACTOR * s->cost_ns);
}

// The median of the samples kept; of an even number, the upper one.
static int64_t median_kept(const timer_schedule* s) {
    const uint32_t n = s->probe_count < PROBES_KEPT ? s->probe_count : PROBES_KEPT;
    int64_t sorted[PROBES_KEPT];
    for (uint32_t i = 0; i < n; i++) {
        uint32_t j = i;
        for (; j > 0 && sorted[j - 1] > s->probes[i]; j--) sorted[j] = sorted[j - 1];
        sorted[j] = s->probes[i];
    }
    return sorted[n / 2];
}

static void take_probe(timer_schedule* s, int64_t sample_ns) {
    s->probes[s->probe_count % PROBES_KEPT] = sample_ns;
    s->probe_count++;
    s->cost_ns = median_kept(s);
}

// The edge to wake up for: the next one not yet delivered, or the first at or after t.
static int64_t edge_to_arm(timer_schedule* s, int64_t t_ns) {
    uint64_t k = grid_first_edge_from(&s->grid, t_ns);
    if (k < s->delivered + 1) k = s->delivered + 1;
    s->armed_ns = grid_edge_ns(&s->grid, k);
    return s->armed_ns;
}

int64_t schedule_load(timer_schedule* s, uint32_t divisor, int64_t now_ns) {
    s->grid.origin_ns = now_ns;
    s->grid.divisor = divisor;
    s->delivered = 0;
    s->owed = false;
    s->probing = false;  // the main line has run: a pair begun before is no probe any more
    return edge_to_arm(s, s->from_ns + schedule_floor_ns(s));
}

int64_t schedule_start(timer_schedule* s, int64_t now_ns) {
    s->startup_left = STARTUP_PROBES;
    s->probing = false;
    s->armed_ns = now_ns;
    return now_ns;
}

timer_batch schedule_entry(timer_schedule* s, int64_t entry_ns) {
    s->entry_ns = entry_ns;
    s->wakeups++;
    s->since_probe++;
    const int64_t after_armed = entry_ns - s->armed_ns;
    // The floor counts from the time this wake-up was armed for, or for a probe's second signal,
    // which is no wake-up of its own, from where the first one's counted. Never from after the
    // entry (a signal of a count loaded since, still pending, comes before its time), and never
    // from more than two signals before it: however late a wake-up came, the main line gets the
    // floor less that.
    int64_t from_ns = s->probing ? s->from_ns : s->armed_ns;
    if (from_ns > entry_ns) from_ns = entry_ns;
    s->from_ns = later(from_ns, entry_ns - 2 * s->cost_ns);
    s->trouble = !s->probing && s->startup_left == 0 &&
                 after_armed > later(FLOOR_MIN_NS, TROUBLE_FACTOR * s->cost_ns);

    timer_batch batch = {0, 0};
    const uint64_t due = grid_edges_by(&s->grid, entry_ns);
    const uint64_t owed = due > s->delivered ? due - s->delivered : 0;
    s->owed = owed > BATCH_MAX;
    if (owed > 0) {
        batch.edges = s->owed ? BATCH_MAX : (uint32_t)owed;
        // Only the newest edge due lies less than a period back; with more owed, not even that.
        batch.late = s->owed ? batch.edges : batch.edges - 1;
        s->delivered += batch.edges;
    }
    s->edges += batch.edges;
    s->late += batch.late;
    return batch;
}

int64_t schedule_exit(timer_schedule* s, int64_t exit_ns) {
    const int64_t handler_ns = exit_ns - s->entry_ns;
    if (s->probing) {
        take_probe(s, exit_ns - s->probe_exit_ns);
        s->probe_handler_ns = handler_ns;
        s->probing = false;
        if (s->startup_left > 0) s->startup_left--;
    }
    // A probe while edges are still owed would time a batch, not a signal.
    const bool probe_due = !s->owed && (exit_ns - s->last_probe_ns >= PROBE_INTERVAL_NS ||
                                        (s->trouble && s->since_probe >= PROBE_SPACING));
    if (s->startup_left > 0 || probe_due) {
        s->probing = true;
        s->probe_exit_ns = exit_ns;
        s->last_probe_ns = exit_ns;
        s->since_probe = 0;
        s->armed_ns = exit_ns;
        return exit_ns;
    }
    // A handler longer than the probe's (a batch of owed edges) adds what it took beyond that to
    // the cost: the main line keeps its share.
    const int64_t beyond = later(0, handler_ns - s->probe_handler_ns);
    const int64_t gap = later(FLOOR_MIN_NS, FLOOR_COST_FACTOR * (s->cost_ns + beyond));
    return edge_to_arm(s, s->from_ns + gap);
}
