// Memory for code written at run time: anonymous mappings, writable while the program writes
// them and executable once sealed, never both (a system that enforces W^X allows that much).
#include <sys/mman.h>

#include "platform.h"

far_ptr pf_code_alloc(uint32_t bytes) {
    if (bytes == 0) return nullptr;
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return map == MAP_FAILED ? nullptr : (far_ptr)map;
}

int pf_code_seal(far_ptr code, uint32_t bytes) {
    // Processors that don't keep their instruction caches coherent with stores need this; on
    // x86-64 it is nothing.
    __builtin___clear_cache((char*)code, (char*)code + bytes);
    return mprotect(code, bytes, PROT_READ | PROT_EXEC) == 0;
}

void pf_code_free(far_ptr code, uint32_t bytes) {
    if (code != nullptr) munmap(code, bytes);
}
