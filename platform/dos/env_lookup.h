// The environment lookup over any byte reader, so that the host can test it on plain arrays.
#pragma once

#include <stdint.h>

// DOS keeps an environment block under 32 KB; a block without its closing empty entry stops here.
#define ENV_LIMIT 0x8000u

// Walks "NAME=value\0 ... \0" as read by peek(offset) for the first entry whose name is exactly
// name (same length, case distinct). Copies its value, cut to size - 1 characters, into value
// and returns TRUE; FALSE when there is none.
template <typename Peek>
bool env_lookup(Peek peek, const char* name, char* value, uint16_t size) {
    uint16_t entry = 0;
    while (entry < ENV_LIMIT && peek(entry) != 0) {
        uint16_t at = entry;
        const char* wanted = name;
        while (*wanted != '\0' && at < ENV_LIMIT && peek(at) == (uint8_t)*wanted) {
            at++;
            wanted++;
        }
        if (*wanted == '\0' && at < ENV_LIMIT && peek(at) == '=') {
            at++;
            uint16_t length = 0;
            while (length + 1u < size && at < ENV_LIMIT) {
                const uint8_t c = peek(at++);
                if (c == 0) break;
                value[length++] = (char)c;
            }
            value[length] = '\0';
            return true;
        }
        while (at < ENV_LIMIT && peek(at) != 0) at++;
        entry = (uint16_t)(at + 1u);
    }
    return false;
}
