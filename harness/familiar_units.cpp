// A run's figures in the units other benchmarks print: rates as decimal megabytes or gigabytes a
// second, the latency as nanoseconds a load.
#include "familiar_units.h"

#include "platform.h"

// Each benchmark's name in the line, in the order of the table. The figures are rates but the
// latency test's, from FIRST_LATENCY on, which is the time of a load.
static const char* const familiar_names[BENCHMARK_MAX] = {"read", "write", "latency"};
#define FIRST_LATENCY 2

// The decimal units of a rate, each 1000 times the one before: the smallest is 10^6 bytes.
static const char* const unit_names[] = {"MB/s", "GB/s", "TB/s"};
#define UNIT_COUNT 3
#define SMALLEST_UNIT_EXPONENT 6

// Holds any rate's bytes / 1000 and is no wider than integer_rate: unsigned 32 bits under DOS,
// where a 64-bit division would call a helper.
typedef __typeof__((integer_rate)0 + (uint32_t)0) rate_digits;

// Below this many kilobytes a second, their bytes fit 32 bits: 4000000 x 1024 < 2^32.
#define KILOBYTES_EXACT_BELOW 4000000
// The latency test's unit of work is a thousand loads, so 10^9 / its rate is picoseconds a
// load, and a nanosecond is 10^3 of them.
#define PICOSECONDS_PER_UNIT_PER_SECOND 1000000000u
#define NANOSECOND_EXPONENT 3

// digits x 10^exponent, rounded half up to three significant figures (by the first digit
// dropped, those below it aside), in the largest rate unit that it reaches, or for a latency in
// nanoseconds: "22.4 GB/s", "1.10 ns". Into out; its length.
static size_t figure_text(char* out, size_t size, rate_digits digits, int exponent, bool latency) {
    uint32_t dropped = 0;
    while (digits >= 1000) {
        dropped = (uint32_t)(digits % 10);
        digits /= 10;
        exponent++;
    }
    uint32_t figures = (uint32_t)digits + (dropped >= 5 ? 1 : 0);
    if (figures == 1000) {
        figures = 100;
        exponent++;
    }
    // The unit: a rate's largest that the figures' leading place reaches.
    int unit = 0;
    while (!latency && unit + 1 < UNIT_COUNT &&
           exponent + 2 >= SMALLEST_UNIT_EXPONENT + 3 * (unit + 1))
        unit++;
    const int unit_exponent = latency ? NANOSECOND_EXPONENT : SMALLEST_UNIT_EXPONENT + 3 * unit;
    // figures x 10^(point - digits) units: the point comes after point digits; none for 0.
    char shown[12], text[24];
    const int count = pf_snprintf(shown, sizeof shown, "%lu", (unsigned long)figures);
    const int point = figures == 0 ? count : count + exponent - unit_exponent;
    size_t n = 0;
    if (point <= 0) {
        text[n++] = '0';
        text[n++] = '.';
        for (int i = point; i < 0; i++) text[n++] = '0';
    }
    for (int i = 0; i < count || i < point; i++) {
        if (i == point && i > 0) text[n++] = '.';
        text[n++] = i < count ? shown[i] : '0';
    }
    text[n] = '\0';
    const int written = pf_snprintf(out, size, "%s %s", text, latency ? "ns" : unit_names[unit]);
    if (written < 0) return 0;
    return (size_t)written < size ? (size_t)written : size - 1;
}

size_t familiar_rate(char* out, size_t size, integer_rate kilobytes_per_second) {
    // The bytes are digits x 10^exponent and digits dropped below them. With k = 1000q + r
    // kilobytes, the bytes are (1024q + 1024r / 1000) x 1000 + 1024r % 1000 exactly.
    const rate_digits kilobytes = kilobytes_per_second < 0 ? 0 : (rate_digits)kilobytes_per_second;
    if (kilobytes >= KILOBYTES_EXACT_BELOW) {
        return figure_text(out, size, kilobytes / 1000 * 1024 + kilobytes % 1000 * 1024 / 1000, 3,
                           false);
    }
    return figure_text(out, size, kilobytes * 1024, 0, false);
}

size_t familiar_latency(char* out, size_t size, integer_rate units_per_second) {
    const rate_digits rate = units_per_second < 1 ? 1 : (rate_digits)units_per_second;
    return figure_text(out, size, PICOSECONDS_PER_UNIT_PER_SECOND / rate, 0, true);
}

size_t familiar_line(char* out, size_t size, const bench_result* results, int count) {
    if (size == 0) return 0;
    out[0] = '\0';
    size_t length = 0;
    for (int i = 0; i < count; i++) {
        // A meaningless figure has none to give; a conflicted one is given as doubtful, as the
        // report's warning has it.
        const bench_result* r = &results[i];
        if (!r->measured || r->confidence == 0) continue;
        char figure[24];
        if (i >= FIRST_LATENCY) {
            familiar_latency(figure, sizeof figure, r->whole_rate);
        } else {
            familiar_rate(figure, sizeof figure, r->whole_rate);
        }
        const int written = pf_snprintf(out + length, size - length, "%s%s %s%s",
                                        length == 0 ? PF_SAY_PREFIX : ", ", familiar_names[i],
                                        figure, r->conflict ? " (doubtful)" : "");
        if (written < 0) return 0;
        length += (size_t)written;
        if (length >= size) return 0;
    }
    if (length == 0) return 0;
    const int written = pf_snprintf(out + length, size - length, PF_EOL);
    if (written < 0 || length + (size_t)written >= size) return 0;
    return length + (size_t)written;
}

void note_familiar(const bench_result* results, int count) {
    char line[120];
    if (familiar_line(line, sizeof line, results, count) > 0) pf_say(line);
}
