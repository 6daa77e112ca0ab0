// A sweep's rows from a report's blocks.
#include "report_rows.h"

// Folds consecutive blocks of one size into a row, later blocks filling or replacing its results;
// a size that returns after another starts a new row.
std::vector<sweep_row> sweep_rows_of(const ReportReading& reading) {
    std::vector<sweep_row> rows;
    std::vector<bool> latency_clean;  // each row's latency result came from a clean run
    for (const ReadBench& b : reading.benches) {
        if (rows.empty() || rows.back().kilobytes != (uint32_t)b.kilobytes) {
            rows.push_back(sweep_row{});
            rows.back().kilobytes = (uint32_t)b.kilobytes;
            latency_clean.push_back(false);
        }
        // Skipped only after the row exists, so a size whose tests all aborted still gets one.
        if (b.aborted) continue;
        if (b.word == "latency") {
            sweep_latency* l = &rows.back().latency;
            if (l->whole_rate > 0 && latency_clean.back()) continue;
            l->whole_rate = (integer_rate)b.rate;
            l->marks = (uint8_t)((b.confidence < 100 ? SWEEP_MARK_LOW : 0) |
                                 (b.conflict ? SWEEP_MARK_CONFLICT : 0));
            // Low confidence alone does not let a later run replace this one.
            latency_clean.back() = !b.conflict;
            continue;
        }
        bench_result* r = &rows.back().results[b.kind == "read" ? 0 : 1];
        // A conflicted result yields to the next run, even a conflicted one, so without a clean
        // run the last stands.
        if (r->measured && !r->conflict) continue;
        r->measured = TRUE;
        r->conflict = b.conflict ? TRUE : FALSE;
        r->rate = b.rate;
        r->whole_rate = (integer_rate)b.rate;
        r->confidence = (int16_t)b.confidence;
    }
    return rows;
}
