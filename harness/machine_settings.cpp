// The settings for what the whole machine can do, each read and checked by a function of its own,
// and their part of the memory tests' titles.
#include "machine_settings.h"

#include <string.h>

#include "threads.h"

bool machine_settings_refused(void) { return threads_refused(); }

void add_title_extras(char* title, size_t size) {
    const size_t len = strlen(title);
    if (len == 0 || title[len - 1] != ')') return;
    // Each part in turn, in the order the title names them.
    char extras[48];
    size_t at = 0;
    extras[0] = '\0';
    if (worker_count > 1) {
        at += (size_t)pf_snprintf(extras + at, sizeof extras - at, ", %u threads",
                                  (unsigned)worker_count);
    }
    pf_snprintf(title + len - 1, size - (len - 1), "%s)", extras);
}
