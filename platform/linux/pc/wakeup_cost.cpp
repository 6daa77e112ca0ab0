// The end-to-end cost of a wake-up from the intervals of a measure.
#include "wakeup_cost.h"

static int64_t later(int64_t a, int64_t b) { return a > b ? a : b; }

bool cost_kept_cpu(const cost_interval* interval) {
    return interval->cpu_ns * 100 >= interval->wall_ns * COST_CPU_KEPT_PERCENT;
}

// With the quiet intervals taken together, passes = rate × (wall − wakeups × cost) twice over;
// rate eliminated: cost = (Pq·Wb − Pb·Wq) / (Pq·Nb − Pb·Nq). In doubles: the products pass 2^63
// for intervals of seconds.
bool cost_sample(const cost_interval* before, const cost_interval* busy, const cost_interval* after,
                 int64_t* cost_ns) {
    const double pq = (double)(before->passes + after->passes);
    const double wq = (double)(before->wall_ns + after->wall_ns);
    const double nq = (double)(before->wakeups + after->wakeups);
    const double pb = (double)busy->passes, wb = (double)busy->wall_ns;
    const double nb = (double)busy->wakeups;
    // Per unit of wall time the busy interval must hold more wake-ups than the quiet ones.
    const double divisor = pq * nb - pb * nq;
    if (nb * wq <= nq * wb || divisor <= 0) return false;
    *cost_ns = (int64_t)((pq * wb - pb * wq) / divisor);
    return true;
}

void cost_begin(cost_measure* m) {
    m->intervals = 0;
    m->lost = 0;
    m->have_quiet = false;
    m->have_busy = false;
    m->count = 0;
}

bool cost_next(const cost_measure* m, bool* busy) {
    *busy = m->intervals % 2 == 1;
    return m->count < COST_SAMPLES && m->intervals < COST_INTERVALS_MAX;
}

void cost_take(cost_measure* m, const cost_interval* interval) {
    const bool busy = m->intervals % 2 == 1;
    m->intervals++;
    const bool kept = cost_kept_cpu(interval);
    if (!kept) m->lost++;
    if (busy) {
        m->busy = *interval;
        m->have_busy = kept && m->have_quiet;
        return;
    }
    int64_t cost;
    if (kept && m->have_busy && cost_sample(&m->quiet, &m->busy, interval, &cost) &&
        m->count < COST_SAMPLES) {
        m->samples[m->count++] = cost;
    }
    m->quiet = *interval;
    m->have_quiet = kept;
    m->have_busy = false;
}

bool cost_result(const cost_measure* m, int64_t* cost_ns) {
    if (m->count < COST_SAMPLES_MIN) return false;
    int64_t sorted[COST_SAMPLES];
    for (uint32_t i = 0; i < m->count; i++) {
        uint32_t j = i;
        for (; j > 0 && sorted[j - 1] > m->samples[i]; j--) sorted[j] = sorted[j - 1];
        sorted[j] = m->samples[i];
    }
    // Of an even number, the upper middle one: a floor set a little high costs resolution only.
    *cost_ns = later(0, sorted[m->count / 2]);
    return true;
}

int64_t cost_spacing_ns(int64_t cost_ns) { return later(COST_SPACING_MIN_NS, cost_ns); }

int64_t cost_interval_ns(int64_t cost_ns) {
    return later(COST_INTERVAL_MIN_NS,
                 COST_INTERVAL_WAKEUPS * (cost_spacing_ns(cost_ns) + cost_ns));
}

bool cost_measure_run(cost_run_interval run, void* context, int64_t previous_ns, int64_t* cost_ns) {
    const int64_t spacing = cost_spacing_ns(previous_ns), length = cost_interval_ns(previous_ns);
    cost_measure m;
    cost_begin(&m);
    bool busy;
    while (cost_next(&m, &busy)) {
        const cost_interval interval = run(context, busy, length, spacing);
        cost_take(&m, &interval);
    }
    return cost_result(&m, cost_ns);
}
