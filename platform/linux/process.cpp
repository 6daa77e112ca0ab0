// Exit handlers, the Ctrl-Break hook on SIGINT, the ending signals, and the environment.
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host_timer.h"
#include "platform.h"
#include "terminal.h"

static int16_t (*volatile break_handler)(void);

void process_fill_standard_descriptors(void) {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, as the lower ones are taken by now.
        const int opened = open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void pf_atexit(void (*handler)(void)) { atexit(handler); }

void pf_ctrlbrk(int16_t (*handler)(void)) { break_handler = handler; }

const char* pf_getenv(const char* name) { return getenv(name); }

// Ctrl-Break: the registered handler runs here in the main line (the timer signal is held off
// while it starts). A zero result ends the program at once: status 0, no exit handlers, no
// flush of buffered output.
static void on_break(int signal_number) {
    int16_t (*handler)(void) = break_handler;
    if (handler == nullptr) {  // before any handler is registered the break ends the program
        terminal_restore();
        signal(signal_number, SIG_DFL);
        raise(signal_number);
        return;
    }
    if (handler() == 0) {
        terminal_restore();
        _exit(0);
    }
}

// Any other way the process can be ended by a signal: the terminal first, then the signal's
// own action (SA_RESETHAND has restored it, SA_NODEFER lets it through at once).
static void on_ending_signal(int signal_number) {
    terminal_restore();
    raise(signal_number);
}

static const int ending_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                     SIGBUS,  SIGFPE, SIGILL,  SIGABRT};

void process_take_signals(bool terminal_changed) {
    // A broken pipe is a failed write like any other: the write returns EPIPE and the console
    // ends the program with its message and status.
    signal(SIGPIPE, SIG_IGN);

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_break;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, TIMER_SIGNAL);
    sigaction(SIGINT, &action, nullptr);
    if (!terminal_changed) return;

    memset(&action, 0, sizeof action);
    action.sa_handler = on_ending_signal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal_number : ending_signals) sigaction(signal_number, &action, nullptr);
}
