// Workers on Linux: POSIX threads, each pinned to a CPU of the process's affinity mask, and a
// barrier that spins, so that a worker waiting there still has its CPU and its processor time.
#include "workers.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "platform.h"

// A worker's thread needs little: the loops keep to registers and a few locals.
#define WORKER_STACK_BYTES (256 * 1024)

int workers_mask_cpus(int* cpus, int max) {
    // The mask as the process started: pinning the main thread narrows what the system reports.
    static int mask[CPU_SETSIZE];
    static int mask_count = -1;
    if (mask_count < 0) {
        cpu_set_t allowed;
        mask_count = 0;
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
                if (CPU_ISSET(cpu, &allowed)) mask[mask_count++] = cpu;
            }
        }
    }
    for (int i = 0; i < mask_count && i < max; i++) cpus[i] = mask[i];
    return mask_count;
}

int pf_cpu_count(void) { return workers_mask_cpus(nullptr, 0); }

// The run in progress: its function, its size, and the barrier's state.
static void (*run_work)(int worker);
static int run_count = 1;
static std::atomic<int> arrived;
static std::atomic<unsigned> meetings;  // barriers passed; a waiter watches it change
// Raised once every thread of the run is made, or set to abandon it when one could not be.
static std::atomic<int> started;
#define RUN_ABANDONED (-1)

int workers_running(void) { return run_count; }

static void relax(void) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void pf_workers_meet(void) {
    const unsigned meeting = meetings.load(std::memory_order_acquire);
    if (arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == run_count) {
        arrived.store(0, std::memory_order_relaxed);
        meetings.fetch_add(1, std::memory_order_release);
        return;
    }
    while (meetings.load(std::memory_order_acquire) == meeting) relax();
}

static bool pin(pthread_t thread, int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return pthread_setaffinity_np(thread, sizeof one, &one) == 0;
}

static void* worker_thread(void* argument) {
    const int worker = (int)(intptr_t)argument;
    int go;
    while ((go = started.load(std::memory_order_acquire)) == 0) relax();
    if (go != RUN_ABANDONED) run_work(worker);
    return nullptr;
}

void pf_run_workers(int count, void (*work)(int worker)) {
    static int cpus[CPU_SETSIZE];
    static pthread_t threads[CPU_SETSIZE];
    const int known = workers_mask_cpus(cpus, CPU_SETSIZE);
    if (count > known) count = known;
    if (count < 1) return;
    pin(pthread_self(), cpus[0]);
    run_work = work;
    run_count = count;
    arrived.store(0);
    started.store(0);

    // Every signal blocked while the threads are made: each starts with the mask it is made
    // with, so none of them ever takes a signal, not even in its first instructions.
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, WORKER_STACK_BYTES);
    int made = 1, error = 0;
    for (; made < count; made++) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpus[made], &one);
        pthread_attr_setaffinity_np(&attr, sizeof one, &one);
        error = pthread_create(&threads[made], &attr, worker_thread, (void*)(intptr_t)made);
        if (error != 0) break;
    }
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &was, nullptr);

    started.store(error == 0 ? 1 : RUN_ABANDONED, std::memory_order_release);
    if (error == 0) work(0);
    for (int i = 1; i < made; i++) pthread_join(threads[i], nullptr);
    run_count = 1;
    if (error != 0) {
        fprintf(stderr, "kestrel: the system gave no thread for worker %d of %d: %s\n", made, count,
                strerror(error));
        exit(1);
    }
}
