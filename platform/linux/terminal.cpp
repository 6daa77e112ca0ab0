// The keyboard: standard input, a terminal in non-canonical no-echo mode or a plain stream.
#include "terminal.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "platform.h"

static bool is_terminal;
static bool in_background;
static bool terminal_changed;
static struct termios saved_mode;

// On a stream, a key is a byte that has arrived: read to learn that, and held until taken.
static int held_key = -1;
static bool input_ended;

void terminal_restore(void) {
    if (terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
}

bool terminal_take(void) {
    is_terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_mode) == 0;
    if (!is_terminal) return false;
    // A job in the background may neither change the terminal nor read it (the shell would
    // stop it for trying): it sees no keys.
    if (tcgetpgrp(STDIN_FILENO) != getpgrp()) {
        in_background = true;
        return false;
    }
    struct termios mode = saved_mode;
    mode.c_lflag &= (tcflag_t) ~(ICANON | ECHO);  // ISIG stays: Ctrl-C still breaks
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    terminal_changed = tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
    if (terminal_changed) atexit(terminal_restore);
    return terminal_changed;
}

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

int pf_kbhit(void) {
    if (in_background) return 0;
    if (is_terminal) return input_ready();
    if (held_key >= 0) return 1;
    if (input_ended || !input_ready()) return 0;
    held_key = read_byte();
    if (held_key < 0) input_ended = true;  // end of input is no key, now or later
    return held_key >= 0;
}

int pf_getch(void) {
    if (held_key >= 0) {
        const int key = held_key;
        held_key = -1;
        return key;
    }
    if (input_ended) return 0;
    const int key = read_byte();
    return key < 0 ? 0 : key;
}
