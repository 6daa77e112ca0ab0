// The one seam between the core (clock, harness, memory tests) and the machine.
// The MS-DOS layer does the real thing; the Linux layer plays a PC over POSIX timers and signals.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform_types.h"  // per platform: far_ptr, isr_addr, block_count, block_routine, ...

extern "C" {

// Port output: the 8253 timer and the 8259 interrupt controller (see pc_hw.h).
void pf_outb(uint16_t port, uint8_t value);

// Maskable interrupts off and on.
void pf_cli(void);
void pf_sti(void);

// Interrupt vector 8, the timer interrupt. A null isr_addr is 0.
isr_addr pf_get_vector8(void);
void pf_set_vector8(isr_addr handler);
// The address of one of our own interrupt routines, as a vector holds it.
isr_addr pf_isr_address(void (*routine)(void));
// Calls a handler as an interrupt would, for a clock handler written in C++. The MS-DOS layer has
// none: its clock handler is assembly and chains by itself.
void pf_call_isr(isr_addr handler);

// Functions run, the last registered first, when the program ends in order.
void pf_atexit(void (*handler)(void));
// Registers the Ctrl-Break handler. It runs in the main line; a zero result ends the
// program at once with status 0, running no exit handlers and flushing nothing.
void pf_ctrlbrk(int16_t (*handler)(void));

// Keyboard: is a keystroke waiting (takes nothing), and take one without echo.
int pf_kbhit(void);
int pf_getch(void);

// Far memory: null (0) when the request can't be met.
far_ptr pf_far_alloc(uint32_t bytes);
void pf_far_free(far_ptr block);
// The largest request in bytes that pf_far_alloc could meet now for each of count areas held at
// once (several workers' own): a share of the free memory, not of one request's 32 bits.
uint32_t pf_far_largest(uint16_t count);

// Whole lines on standard error, each ended by PF_EOL, written as they are: words meant for the
// person at the machine, never part of the report on standard output.
void pf_say(const char* text);
// The progress line, where standard error is a terminal (Linux) or the console (DOS): text
// (within 79 columns, no line end) puts it up in place of the one before, an empty one wipes it.
// Returns 0 where it shows nothing.
int pf_progress(const char* text);

// Console output on standard output, and into a character array.
void pf_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int pf_snprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void pf_flush(void);

// The process environment: the text after "=" of the first entry named exactly name, or null.
const char* pf_getenv(const char* name);
// The environment's names, in its order: the name of the entry at *cursor (0 for the first),
// cut to size - 1 characters, into name, and *cursor on to the next entry. False after the last.
// Only where PF_FULL_NOTES.
bool pf_env_name(uint32_t* cursor, char* name, size_t size);

// The most iterations that a measuring loop completes: there it ends early, before its signed
// 32-bit count would wrap. 2147483647 in every run of the program; only a test lowers it, so
// that the early end comes within a second. A platform with a fixed limit answers inline.
#if PF_ITER_LIMIT_FIXED
static inline int32_t pf_iter_limit(void) { return PF_ITER_LIMIT_FIXED; }
#else
int32_t pf_iter_limit(void);
#endif

// Whether the machine was taken from the program, beyond what a timing can bear, since the
// previous call: timer ticks delivered late, processor time short of the time that passed, or
// time the timer itself took. Each call ends one span and starts the next. The core calls it in
// pairs on each thread, just before a test's first loop and just after its last: a pair's second
// call may take a while, for work between tests (the Linux layer measures its timer's cost
// there). A platform that can't tell (MS-DOS, where the program has the machine) answers 0
// inline, at no cost.
#if PF_SEES_MACHINE_TAKEN
int pf_machine_taken(void);
#else
static inline int pf_machine_taken(void) { return 0; }
#endif

// Workers: one function run on several processors at once, each worker on a processor of its
// own. A platform that gives the program one processor (MS-DOS) has none of this.
#if PF_HAS_WORKERS
// The processors that the program may run on: the CPUs of its affinity mask.
int pf_cpu_count(void);
// Runs work(0) on the calling thread, the program's main one, pinned to the first of those
// processors, and work(1) .. work(count - 1) each on a thread of its own pinned to the next in
// their order, with every signal blocked there: the timer's ticks, a key and Ctrl-Break reach
// the main thread alone. Returns when every worker has returned. count is at most
// pf_cpu_count(). While a run lasts, pf_iter_limit is each worker's share, so that the workers'
// iterations add up within it. A system that gives no thread for a worker ends the program, in
// order, after a line on standard error that says so: then no worker ran.
void pf_run_workers(int count, void (*work)(int worker));
// Returns once every worker of the run in progress has called it, so that all go on together.
// A worker that waits keeps its processor busy: its processor time goes on as a running loop's.
void pf_workers_meet(void);
#endif

// One level of the caches of the processor that the program runs on, as the system describes it.
enum pf_cache_kind : uint8_t {
    PF_CACHE_OTHER,  // instructions only, or a type the system doesn't name
    PF_CACHE_DATA,
    PF_CACHE_UNIFIED,
};
struct pf_cache {
    uint8_t level;  // 1 for L1 and so on; 0 when the system doesn't say
    pf_cache_kind kind;
    uint16_t sharing;    // the processors that share it; 0 when the system doesn't say
    uint32_t kilobytes;  // its size; 0 when the system doesn't say
};
// Fills levels with at most max entries and returns how many: 0 when nothing is known. A
// platform that can't tell (MS-DOS) answers 0 inline, at no cost.
#if PF_KNOWS_CACHES
int pf_cache_levels(pf_cache* levels, int max);
#else
static inline int pf_cache_levels(pf_cache*, int) { return 0; }
#endif

#if PF_WRITES_CODE
// Memory for code that the program writes at run time: readable and writable from pf_code_alloc
// until pf_code_seal, then executable and no longer writable (never both at once). Null, or a
// seal that returns 0, where the system refuses; pf_code_free takes what pf_code_alloc gave,
// sealed or not, with the same bytes.
far_ptr pf_code_alloc(uint32_t bytes);
int pf_code_seal(far_ptr code, uint32_t bytes);
void pf_code_free(far_ptr code, uint32_t bytes);
#endif

#if PF_MACHINE_SETTINGS
// Null when the processor has the feature and the system has enabled it; otherwise the feature's
// name and what is missing, as in "AVX-512F, which this processor does not have".
const char* pf_feature_missing(pf_feature feature);
#endif

#if PF_KNOWS_CACHES
// The line of the first data cache of the processor that the program runs on, in bytes, as the
// system describes it; 0 when it doesn't say.
uint32_t pf_cache_line_bytes(void);
#endif

#if PF_HAS_HUGE_PAGES
// As pf_far_alloc, and where the system offers huge pages for the asking (transparent huge pages
// through madvise), asks for them for the whole block: a walk across more than the TLB covers in
// small pages then waits for the memory, not for the page tables. pf_far_free gives it back.
far_ptr pf_far_alloc_huge(uint32_t bytes);
// The pages behind a block from pf_far_alloc_huge, as the system reports them.
struct pf_pages {
    uint32_t page_kilobytes;       // the system's small page
    uint32_t huge_page_kilobytes;  // its huge page; 0 where it offers none for the asking
    uint32_t huge_kilobytes;       // how much of the block's mapping lies in huge pages
};
// false when the system doesn't say.
bool pf_pages_of(far_ptr block, pf_pages* pages);
#endif

}  // extern "C"
