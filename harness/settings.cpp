// The settings reader and the derivation of the harness's settings.
#include "settings.h"

#include "arith.h"
#include "platform.h"

uint32_t sweep_kilobytes;

static Boolean is_space(char c) {
    return (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') ? TRUE
                                                                                       : FALSE;
}

Boolean scan_unsigned(const char* text, uint32_t* value, const char** end) {
    while (is_space(*text)) text++;
    Boolean negative = FALSE;
    if (*text == '+' || *text == '-') {
        negative = (*text == '-') ? TRUE : FALSE;
        text++;
    }
    // With no digit after the blanks and sign, neither *value nor *end is written, so GET_VALUE
    // falls back to its default.
    if (*text < '0' || *text > '9') return FALSE;

    uint32_t env_size = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        uint32_t digit = (uint32_t)(*text - '0');
        // Tests before multiplying, so env_size can't wrap: 429496729 followed by 5 still fits,
        // but followed by 6 it gives 2147483647, the signed limit. *end then stays on the digit
        // that didn't fit, which setting_value_note sees as trailing text.
        if (env_size > (4294967295UL - digit) / 10) {
            *value = negative ? 2147483648UL : 2147483647UL;
            if (end != nullptr) *end = text;
            return TRUE;
        }
        env_size = env_size * 10 + digit;
    }
    *value = negative ? 0u - env_size : env_size;
    if (end != nullptr) *end = text;
    return TRUE;
}

uint32_t GET_VALUE(const char* env_name, uint32_t def_value) {
    const char* env_str = pf_getenv(env_name);
    if (env_str == nullptr) return def_value;
    uint32_t env_size;
    uint32_t result = scan_unsigned(env_str, &env_size) ? env_size : def_value;
    return result;
}

// The inner quotient stays unrounded: scale 3 divides by 21845.33, giving about 54.62 ticks a
// second. A scale of 0 must be narrowed to 1 beforehand.
double ticks_per_second(uint16_t scale) {
    return ext_to_double(
        ext_div(ext_from_i32(1193180), ext_div(ext_from_i32(65536), ext_from_i32(scale))));
}

int32_t seconds_to_ticks(int32_t seconds, double ticks_per_sec) {
    const ext80 product = ext_add(ext_mul(ext_from_i32(seconds), ext_from_double(ticks_per_sec)),
                                  ext_from_double(0.5));
    // Compared while still in extended precision, so a product too large for int32_t becomes
    // TICKS_MAX before any conversion.
    const int order = ext_compare(product, ext_from_i32(TICKS_MAX));
    if (order == 0 || order == 1) return TICKS_MAX;
    return real_to_int32(product);
}

