// The test's knob that hides processor features.
#include "cpu_features.h"

#include <stdlib.h>
#include <string.h>

// Compares name with each comma-separated word of the environment list, length first, so "avx"
// does not match an entry "avx2"; case and spaces count, and an unset list hides nothing.
bool feature_hidden(const char* name) {
    const char* list = getenv("KESTREL_TEST_HIDE_FEATURES");
    if (list == nullptr) return false;
    const size_t len = strlen(name);
    for (const char* at = list; *at != '\0';) {
        const char* end = strchr(at, ',');
        const size_t word = end != nullptr ? (size_t)(end - at) : strlen(at);
        if (word == len && strncmp(at, name, len) == 0) return true;
        if (end == nullptr) break;
        at = end + 1;
    }
    return false;
}
