// Exit handlers, the Ctrl-Break hook on SIGINT, the signals that end or stop the process, and the
// environment.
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
#include "workers.h"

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

bool pf_env_name(uint32_t* cursor, char* name, size_t size) {
    if (environ == nullptr || environ[*cursor] == nullptr) return false;
    const char* entry = environ[(*cursor)++];
    size_t length = 0;
    while (entry[length] != '\0' && entry[length] != '=' && length + 1 < size) {
        name[length] = entry[length];
        length++;
    }
    name[length] = '\0';
    return true;
}

// Read afresh for each measuring loop, before it starts. A test's knob, not a setting of the
// program: no manual names it, and anything but a number from 1 to 2147483647 leaves the limit
// where every run has it. A worker of several gets its share, at least 1: their sum keeps within
// the limit, as one loop's count does.
int32_t pf_iter_limit(void) {
    int32_t limit = INT32_MAX;
    const char* text = getenv("KESTREL_TEST_ITER_LIMIT");
    if (text != nullptr) {
        char* end = nullptr;
        errno = 0;
        const unsigned long value = strtoul(text, &end, 10);
        if (errno == 0 && end != text && *end == '\0' && value >= 1 && value <= INT32_MAX)
            limit = (int32_t)value;
    }
    const int32_t share = limit / workers_running();
    return share > 0 ? share : 1;
}

// Every handler here runs with all other signals held off, so that none comes between its steps.
static void take_signal(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    if (sigaction(signal_number, nullptr, &action) != 0) return;  // none the system knows
    // One that was ignored at start stays ignored: nohup, trap '' INT and the like meant it.
    if (action.sa_handler == SIG_IGN) return;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigfillset(&action.sa_mask);
    if (flags & SA_NODEFER) sigdelset(&action.sa_mask, signal_number);
    sigaction(signal_number, &action, nullptr);
}

// Ctrl-Break: the registered handler runs here in the main line (the timer signal, like every
// other, is held off while it starts). A zero result ends the program at once: status 0, no exit
// handlers, no flush of buffered output.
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

// Ctrl-Z and the background's stops: the terminal goes back to the shell, then the process
// stops as the signal's own action would. It goes on here once continued.
static void on_stop_signal(int signal_number) {
    const int saved_errno = errno;
    terminal_suspend();
    struct sigaction ours, stop;
    memset(&stop, 0, sizeof stop);
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(signal_number, &stop, &ours);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    raise(signal_number);  // held off in this handler until the next line lets it through
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    sigprocmask(SIG_BLOCK, &just_this, nullptr);
    sigaction(signal_number, &ours, nullptr);
    // An orphaned process group is not stopped at all: it goes on as if continued.
    terminal_resume();
    errno = saved_errno;
}

// Continued, by the shell's fg or bg or by anyone: the run's mode again if the terminal is ours.
static void on_continue(int) {
    const int saved_errno = errno;
    terminal_resume();
    errno = saved_errno;
}

// Whether a signal's default action ends the process (terminates it or dumps core). The others
// are ignored (SIGCHLD, SIGURG, SIGWINCH), stop the process or continue it.
static bool ends_the_process(int signal_number) {
    switch (signal_number) {
        case SIGCHLD:
        case SIGURG:
        case SIGWINCH:
        case SIGCONT:
        case SIGSTOP:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
            return false;
        default:
            return true;
    }
}

// The signals that stand for a write that can't be done: a pipe whose reader is gone, and a
// file that would pass its size limit (ulimit -f).
static bool is_failed_write(int signal_number) {
    return signal_number == SIGPIPE || signal_number == SIGXFSZ;
}

void process_take_signals(bool on_a_terminal) {
    // A broken pipe or a file at its size limit is a failed write like any other: ignored, the
    // signal leaves the write to fail with EPIPE or EFBIG, and the console ends the program with
    // its message and status. One the parent ignored is ignored already.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    take_signal(SIGINT, on_break, SA_RESTART);
    if (!on_a_terminal) return;

    // Every signal up to the last real-time one, but those that can't be caught, the timer's,
    // which is IRQ 0, and those taken above.
    for (int signal_number = 1; signal_number <= SIGRTMAX; signal_number++) {
        if (signal_number == SIGKILL || signal_number == SIGSTOP || signal_number == SIGINT ||
            is_failed_write(signal_number) || signal_number == TIMER_SIGNAL) {
            continue;
        }
        if (ends_the_process(signal_number)) {
            take_signal(signal_number, on_ending_signal, SA_RESETHAND | SA_NODEFER);
        }
    }
    take_signal(SIGTSTP, on_stop_signal, SA_RESTART);
    take_signal(SIGTTIN, on_stop_signal, SA_RESTART);
    take_signal(SIGTTOU, on_stop_signal, SA_RESTART);
    take_signal(SIGCONT, on_continue, SA_RESTART);
}
