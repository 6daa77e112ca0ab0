// Powers the simulated PC on before main runs, as a PC's BIOS is up before DOS starts a
// program: the keyboard, the ways out, the timer at its standard rate, the BIOS on vector 8.
#include <stdio.h>
#include <stdlib.h>

#include "console.h"
#include "host_timer.h"
#include "pc.h"
#include "process.h"
#include "terminal.h"
#include "watch.h"

__attribute__((constructor)) static void power_on(void) {
    process_fill_standard_descriptors();
    console_start();
    process_take_signals(terminal_open());
    terminal_take();
    pc_power_on(host_timer_period);
    if (!host_timer_start()) {
        terminal_restore();
        fputs("kestrel: the system gives no interval timer\n", stderr);
        exit(1);
    }
    // A diagnostic of the simulated machine, not a setting of the program.
    if (getenv("KESTREL_PC_REPORT") != nullptr) {
        atexit(watch_report);
        atexit(host_timer_report);
    }
}
