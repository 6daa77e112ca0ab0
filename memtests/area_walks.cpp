// One thread's walks of the area in use: chosen, written and given back.
#include "area_walks.h"

#include <atomic>

#include "clock.h"
#include "walk_writer.h"

// Each thread holds one set of walks, which the timed loops fetch through walks_in_use. Preparing
// starts from the table's routines and swaps in written ones only after all of them are written
// and sealed, so every early return leaves a usable set. Until the first prepare or release the
// routines are null.
static PF_WORKER_LOCAL area_walks in_use = {nullptr, nullptr, nullptr, nullptr, 1};
static PF_WORKER_LOCAL far_ptr code;
static PF_WORKER_LOCAL uint32_t code_bytes;

const area_walks& walks_in_use(void) { return in_use; }

// The core's own caches, read once for the run.
static uint32_t private_kilobytes(void) {
    static const uint32_t kilobytes = [] {
        pf_cache levels[8];
        const int count = pf_cache_levels(levels, 8);
        return private_cache_kilobytes(levels, count);
    }();
    return kilobytes;
}

static void note_no_code_memory(void) {
    static std::atomic<bool> said(false);
    // The exchange lets exactly one thread see false, so threads that fail together print one
    // note.
    if (said.exchange(true)) return;
    // Within 79 columns, as every note that fits.
    pf_say(PF_SAY_PREFIX
           "no memory for code: small areas carry more of the loop's own cost." PF_EOL);
}

#define CODE_ALIGN 64

static uint32_t aligned(size_t bytes) {
    // Rounds up to whole 64-byte units: 1 gives 64, 64 stays 64, 65 gives 128.
    return (uint32_t)((bytes + CODE_ALIGN - 1) / CODE_ALIGN * CODE_ALIGN);
}

static block_routine* routine_at(far_ptr at) {
    return reinterpret_cast<block_routine*>(reinterpret_cast<uintptr_t>(at));
}

void walks_prepare(block_count blocks) {
    // Frees the earlier code first, so routine pointers fetched before this call must not be used
    // again.
    walks_release();
    const access_width& width = width_in_use();
    in_use = {width.load, width.store, width.lea, width.empty,
              walk_passes_per_call(blocks, width.bits, timer_divisor_of(tick_scale))};
    if (!walk_writer_present) return;
    const walk_plan plan = plan_walk(blocks, width.bits, private_kilobytes());
    if (plan.unit == WALK_AS_BUILT) return;

    // Until the final loop these slots still name the table's routines, which write_walk takes as
    // its sources.
    block_routine** const slots[] = {&in_use.load, &in_use.store, &in_use.lea, &in_use.empty};
    uint32_t total = 0;
    for (block_routine** slot : slots) {
        if (*slot != nullptr) total += aligned(walk_code_bytes(*slot, width.bits, plan, blocks));
    }
    far_ptr written = pf_code_alloc(total);
    if (written == nullptr) {
        note_no_code_memory();
        return;
    }
    uint32_t at = 0;
    block_routine* routines[4] = {};
    for (int i = 0; i < 4; i++) {
        if (*slots[i] == nullptr) continue;
        const size_t bytes =
            write_walk(written + at, total - at, *slots[i], width.bits, plan, blocks);
        if (bytes == 0) {  // a plan the writer can't count: the table's walks serve
            pf_code_free(written, total);
            return;
        }
        routines[i] = routine_at(written + at);
        at += aligned(bytes);
    }
    if (!pf_code_seal(written, total)) {
        pf_code_free(written, total);
        note_no_code_memory();
        return;
    }
    // Recorded only once sealed: the failure paths free the memory themselves, and walks_release
    // would otherwise free it again.
    code = written;
    code_bytes = total;
    for (int i = 0; i < 4; i++) {
        if (routines[i] != nullptr) *slots[i] = routines[i];
    }
}

void walks_release(void) {
    // The first prepare comes here with a null pointer and 0 bytes.
    pf_code_free(code, code_bytes);
    code = nullptr;
    code_bytes = 0;
    const access_width& width = width_in_use();
    in_use = {width.load, width.store, width.lea, width.empty, 1};
}
