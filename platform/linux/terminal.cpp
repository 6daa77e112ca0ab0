// The keyboard: standard input where it is a terminal, in non-canonical no-echo mode. Anything
// else is no keyboard: no key is ever waiting and nothing is read from it, so that a file or a
// pipe of data (a loop's list of sizes) is left whole for whoever reads it next.
#include "terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform.h"

static bool is_terminal;
// Changed by the signal handlers of job control while the main line runs.
static volatile sig_atomic_t run_mode_on;  // the terminal holds the mode we set
static volatile sig_atomic_t released;     // restored for good: hands off
static struct termios saved_mode;          // what to put back

static bool in_foreground(void) { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Puts the saved mode back. From the background, changing the terminal would stop the process
// with SIGTTOU, unless that is blocked: the kernel then lets the change through.
static void put_back(void) {
    if (!run_mode_on) return;
    sigset_t ttou, was;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &was);
    while (tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode) != 0 && errno == EINTR) {
    }
    sigprocmask(SIG_SETMASK, &was, nullptr);
    run_mode_on = false;
}

// The mode found now is the one to put back: the user may have changed it while we were away.
static void enter_run_mode(void) {
    if (!is_terminal || run_mode_on || released || !in_foreground()) return;
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
    struct termios mode = saved_mode;
    mode.c_lflag &= (tcflag_t) ~(ICANON | ECHO);  // ISIG stays: Ctrl-C breaks, Ctrl-Z stops
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0) run_mode_on = true;
}

// Each change runs with every signal held off, so that no handler of ours comes between.
static void with_signals_held(void (*change)(void)) {
    sigset_t all, was;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &was);
    change();
    sigprocmask(SIG_SETMASK, &was, nullptr);
}

static void release(void) {
    put_back();
    released = true;
}

// Whether standard output goes into a pipe or a socket: to a pager, perhaps, which reads the
// same terminal for its own keys and sets its own mode on it.
static bool output_piped(void) {
    struct stat st;
    return fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool terminal_open(void) {
    struct termios mode;
    is_terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &mode) == 0;
    // Under kestrel | less the keys are the pager's: the run leaves the terminal's mode alone
    // and reads no key, so that the two programs' saved modes can't cross and the pager's keys
    // stay its own. Ctrl-C still ends the run, as the terminal's own signal.
    if (is_terminal && output_piped()) is_terminal = false;
    if (is_terminal) atexit(terminal_restore);
    return is_terminal;
}

void terminal_take(void) { with_signals_held(enter_run_mode); }
void terminal_suspend(void) { with_signals_held(put_back); }
void terminal_resume(void) { with_signals_held(enter_run_mode); }
void terminal_restore(void) { with_signals_held(release); }

// Whether a byte can be read without waiting.
static bool input_ready(void) {
    struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
    int ready;
    do {
        ready = poll(&fd, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (fd.revents & POLLIN) != 0;
}

static int read_byte(void) {
    unsigned char byte;
    ssize_t got;
    do {
        got = read(STDIN_FILENO, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? byte : -1;
}

// A terminal gives keys only while it is in the run's mode and ours: in the background a read
// would stop the process (SIGTTIN), and the keys typed there are the shell's.
static bool terminal_key_ready(void) { return run_mode_on && in_foreground() && input_ready(); }

int pf_kbhit(void) { return is_terminal && terminal_key_ready(); }

int pf_getch(void) {
    if (!is_terminal || !terminal_key_ready()) return 0;
    const int key = read_byte();
    return key < 0 ? 0 : key;
}
