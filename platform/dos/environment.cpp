// pf_getenv: the environment block whose segment the PSP holds at 2Ch.
#include "env_lookup.h"
#include "platform.h"
#include "x86.h"

// DOS's command line holds 127 characters, so no value made with SET is longer than this holds.
// A longer value (put there by another program) is cut to its first 127 characters.
#define ENV_VALUE_SIZE 128

// The text handed out: valid until the next call, which the settings reader never outlives.
static char env_value[ENV_VALUE_SIZE];

const char* pf_getenv(const char* name) {
    // A .COM runs with its PSP at CS:0.
    const uint16_t segment = far_peek16(x86_cs(), PSP_ENVIRONMENT);
    if (segment == 0) return nullptr;
    const auto peek = [segment](uint16_t offset) { return far_peek8(segment, offset); };
    return env_lookup(peek, name, env_value, sizeof env_value) ? env_value : nullptr;
}
