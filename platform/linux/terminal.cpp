// The keyboard: standard input, a terminal in non-canonical no-echo mode or a plain stream.
#include "terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "platform.h"

static bool is_terminal;
// Changed by the signal handlers of job control while the main line runs.
static volatile sig_atomic_t run_mode_on;  // the terminal holds the mode we set
static volatile sig_atomic_t released;     // restored for good: hands off
static struct termios saved_mode;          // what to put back

// On a stream, a key is a byte that has arrived: read to learn that, and held until taken.
static int held_key = -1;
static bool input_ended;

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

bool terminal_open(void) {
    struct termios mode;
    is_terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &mode) == 0;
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

int pf_kbhit(void) {
    if (is_terminal) return terminal_key_ready();
    if (held_key >= 0) return 1;
    if (input_ended || !input_ready()) return 0;
    held_key = read_byte();
    if (held_key < 0) input_ended = true;  // end of input is no key, now or later
    return held_key >= 0;
}

int pf_getch(void) {
    if (is_terminal) {
        if (!terminal_key_ready()) return 0;
        const int key = read_byte();
        return key < 0 ? 0 : key;
    }
    if (held_key >= 0) {
        const int key = held_key;
        held_key = -1;
        return key;
    }
    if (input_ended) return 0;
    const int key = read_byte();
    return key < 0 ? 0 : key;
}
