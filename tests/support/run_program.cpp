// Child processes for the end-to-end tests: pipes or a pseudo-terminal, a time limit, a kill.
#include "run_program.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

// Forks a child, puts its descriptors, signals, limits and environment in place, execs the program
// and gathers its output and end status. run_program does this in one call over pipes, with
// collect as its reading loop. The pty functions spread it out: pty_start fills a PtyChild, the
// waiting functions append the terminal's bytes to its seen text, pty_finish reaps the child and
// pty_close comes last. For a job seat, a small shell process stands between test and program,
// driven over two pipes.
static double now_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// In the child: standard output where the job wants it; fd is the pipe the test reads.
static void redirect_output(const RunJob& job, int fd) {
    switch (job.output) {
        case Output::pipe:
            dup2(fd, STDOUT_FILENO);
            return;
        case Output::file:
            fd = open(job.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            break;
        case Output::dev_full:
            fd = open("/dev/full", O_WRONLY);
            break;
        case Output::closed:
            close(STDOUT_FILENO);
            return;
        case Output::broken_pipe: {
            int ends[2];
            if (pipe(ends) != 0) _exit(127);
            close(ends[0]);
            fd = ends[1];
            break;
        }
    }
    if (fd < 0) _exit(127);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

// In the child: the signals as a fresh shell would leave them, the limits, a clean environment
// with the job's variables, then exec. Whatever dispositions the test runner has must not leak
// into what the program finds at its start.
[[noreturn]] static void exec_child(const RunJob& job) {
    // Ignored signals and the signal mask both survive exec, so each has to be put back by hand.
    // The job's ignored signals come after this loop, which would otherwise undo them.
    for (int signal_number = 1; signal_number < NSIG; signal_number++) {
        signal(signal_number, SIG_DFL);
    }
    for (int signal_number : job.ignored_signals) signal(signal_number, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    clearenv();
    setenv("PATH", "/usr/bin:/bin", 1);
    for (const auto& kv : job.env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    if (job.address_space_limit > 0) {
        struct rlimit limit = {(rlim_t)job.address_space_limit, (rlim_t)job.address_space_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    const struct rlimit no_core = {0, 0};  // signals that dump core are tested: no files left
    setrlimit(RLIMIT_CORE, &no_core);
    if (job.file_size_limit > 0) {
        struct rlimit limit = {(rlim_t)job.file_size_limit, (rlim_t)job.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    for (const auto& w : job.launcher) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(const_cast<char*>(job.program.c_str()));
    for (const auto& a : job.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when exec fails. _exit skips the exit handlers and buffered output copied from
    // the test by fork, and 127 is what shells return for a command not found.
    _exit(127);
}

static void decode_status(int wait_status, RunResult* result) {
    result->exited = WIFEXITED(wait_status);
    result->status = result->exited ? WEXITSTATUS(wait_status) : WTERMSIG(wait_status);
}

std::string read_bytes(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return text;
    char buf[4096];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0) text.append(buf, (size_t)got);
    close(fd);
    return text;
}

// Reads whatever the descriptors offer until both are closed and the child has ended, or the
// deadline passes; sends the job's signal once its text has appeared.
static void collect(const RunJob& job, int pid, int out_fd, int err_fd, double deadline,
                    RunResult* result) {
    std::string* sinks[2] = {&result->out, &result->err};
    int fds[2] = {out_fd, err_fd};
    int wait_status = 0;
    bool reaped = false;
    bool signal_due = job.signal_number != 0;
    const bool to_file = job.output == Output::file;
    for (;;) {
        if (to_file) result->out = read_bytes(job.output_path);
        // The whole output so far is searched, so a text split between two reads is still found.
        // The signal goes out once, and never after the child is reaped, when its pid could belong
        // to another process.
        if (signal_due && !reaped && result->out.find(job.signal_after) != std::string::npos) {
            kill(pid, job.signal_number);
            signal_due = false;
            result->signal_sent = true;
        }
        struct pollfd p[2];
        int n = 0;
        int which[2];
        for (int i = 0; i < 2; i++) {
            if (fds[i] >= 0) {
                p[n] = {fds[i], POLLIN, 0};
                which[n++] = i;
            }
        }
        // A pipe counts as open while any process holds its write end, so a descendant of the
        // child can keep this loop going until the deadline.
        if (n == 0 && reaped) break;
        const double left = deadline - now_seconds();
        if (left <= 0) break;
        if (n == 0) {
            if (waitpid(pid, &wait_status, WNOHANG) == pid) {
                reaped = true;
                continue;
            }
            usleep(10000);
            continue;
        }
        // A file shows nothing through poll: look at it again every 10 ms.
        const int wait_ms = (to_file && signal_due) ? 10 : (int)(left * 1000) + 1;
        // The time left is rounded up: 0.4 ms becomes 1, so the last moments don't spin on a zero
        // timeout.
        const int ready = poll(p, (nfds_t)n, wait_ms);
        if (ready < 0 && errno != EINTR) break;
        for (int k = 0; k < n; k++) {
            if (p[k].revents == 0) continue;
            char buf[4096];
            const ssize_t got = read(p[k].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[which[k]]->append(buf, (size_t)got);
            } else if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                close(fds[which[k]]);
                fds[which[k]] = -1;
            }
        }
        if (!reaped && waitpid(pid, &wait_status, WNOHANG) == pid) reaped = true;
    }
    for (int fd : fds) {
        if (fd >= 0) close(fd);
    }
    if (to_file) result->out = read_bytes(job.output_path);
    if (!reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, &wait_status, 0);
        result->finished = false;
    } else {
        result->finished = true;
    }
    decode_status(wait_status, result);
}

RunResult run_program(const RunJob& job) {
    RunResult result;
    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
    if (job.input == Input::bytes && pipe(in_pipe) != 0) return result;

    const pid_t pid = fork();
    if (pid == 0) {
        const char* in_path = job.input == Input::file ? job.input_path.c_str() : "/dev/null";
        int in_fd = (job.input == Input::bytes) ? in_pipe[0] : open(in_path, O_RDONLY);
        dup2(in_fd, STDIN_FILENO);
        redirect_output(job, out_pipe[1]);
        dup2(err_pipe[1], STDERR_FILENO);
        // A copy of its own input pipe's write end would keep the child from ever seeing the end
        // of input. Numbers up to 2 are spared: they are the standard streams, or the -1 of an
        // input pipe not made.
        for (int fd :
             {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]}) {
            if (fd > STDERR_FILENO) close(fd);
        }
        exec_child(job);
    }
    // While the test held these write ends, its reads would never return 0 and collect would run
    // to the deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (job.input == Input::bytes) {
        close(in_pipe[0]);
        // Small enough for the pipe's buffer: written at once, then the end of input.
        const ssize_t written = write(in_pipe[1], job.input_bytes.data(), job.input_bytes.size());
        (void)written;
        close(in_pipe[1]);
    }
    collect(job, pid, out_pipe[0], err_pipe[0], now_seconds() + job.timeout_seconds, &result);
    return result;
}

// The shell over a job, in the session leader: starts the job in a process group of its own,
// reports its stops, and continues it when told. Like a shell, it takes the foreground back
// when the job stops; it never changes the terminal's modes, which are the job's to put back.
[[noreturn]] static void run_shell(const RunJob& job, bool foreground, int commands, int events) {
    // Keys meant for the job never end the shell, and it changes the foreground from the
    // background too. The job starts with every signal at its default again.
    for (int signal_number : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) {
        signal(signal_number, SIG_IGN);
    }
    const pid_t program = fork();
    if (program == 0) {
        close(commands);
        close(events);
        // The shell makes the same setpgid call after its fork, so the group exists whichever of
        // the two processes runs first.
        setpgid(0, 0);
        // The job's new group is still in the background here. tcsetpgrp would stop it with
        // SIGTTOU, but the ignore inherited from the shell holds until exec_child resets it.
        if (foreground) tcsetpgrp(STDIN_FILENO, getpgrp());
        exec_child(job);
    }
    setpgid(program, program);
    int status = 0;
    for (;;) {
        if (waitpid(program, &status, WUNTRACED) != program) _exit(127);
        if (!WIFSTOPPED(status)) break;
        tcsetpgrp(STDIN_FILENO, getpgrp());
        const std::string line = "stopped " + std::to_string(WSTOPSIG(status)) + "\n";
        if (write(events, line.data(), line.size()) < 0) _exit(127);
        char command = 0;
        if (read(commands, &command, 1) != 1) _exit(127);
        // The foreground is handed over before SIGCONT: woken first, the job could touch the
        // terminal from the background and be stopped again. The minus sign below addresses its
        // whole process group.
        if (command == 'f') tcsetpgrp(STDIN_FILENO, program);
        kill(-program, SIGCONT);
    }
    // A job killed by SIGTERM, 15, makes the shell exit with 143, so pty_finish reports exited
    // true there, where a session leader would give exited false and status 15.
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// The job's input, timeout and signal_after fields are not consulted here. The initial modes are
// taken before the fork, so the child can't have changed them yet.
bool pty_start(PtyChild* child, const RunJob& job, Seat seat) {
    if (openpty(&child->master, &child->slave, nullptr, nullptr, nullptr) != 0) return false;
    child->slave_name = ttyname(child->slave);
    if (tcgetattr(child->slave, &child->initial) != 0) return false;
    int commands[2], events[2];
    if (pipe(commands) != 0 || pipe(events) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(child->master);
        close(commands[1]);
        close(events[0]);
        // Only a session leader without a controlling terminal can take one. setsid needs a caller
        // that leads no process group, which a freshly forked child satisfies.
        setsid();
        ioctl(child->slave, TIOCSCTTY, 0);
        dup2(child->slave, STDIN_FILENO);
        dup2(child->slave, STDOUT_FILENO);
        dup2(child->slave, STDERR_FILENO);
        if (child->slave > STDERR_FILENO) close(child->slave);
        // Comes after the terminal is on all three streams, so only standard output moves. The -1
        // matters to Output::pipe alone, ruled out here.
        if (job.output != Output::pipe) redirect_output(job, -1);
        if (seat != Seat::session_leader) {
            run_shell(job, seat == Seat::foreground_job, commands[0], events[1]);
        }
        close(commands[0]);
        close(events[1]);
        exec_child(job);
    }
    close(commands[0]);
    close(events[1]);
    child->shell_commands = commands[1];
    child->shell_events = events[0];
    child->pid = pid;
    return pid > 0;
}

static bool pty_read_some(PtyChild* child, double seconds);

int pty_job_stopped(PtyChild* child, double seconds) {
    std::string line;
    const double deadline = now_seconds() + seconds;
    while (line.empty() || line.back() != '\n') {
        const double left = deadline - now_seconds();
        if (left <= 0) return 0;
        // The terminal is read meanwhile, so that the job never waits for room to write.
        pty_read_some(child, 0);
        struct pollfd p = {child->shell_events, POLLIN, 0};
        if (poll(&p, 1, std::min(50, (int)(left * 1000) + 1)) <= 0) continue;
        char c;
        if (read(child->shell_events, &c, 1) != 1) return 0;
        line += c;
    }
    // From "stopped 20\n" the first 8 characters are dropped and stoi stops at the newline, giving
    // 20.
    return line.rfind("stopped ", 0) == 0 ? std::stoi(line.substr(8)) : 0;
}

// Meant for one call per reported stop: a byte sent earlier waits in the pipe and would continue
// the next stop at once.
void pty_continue(PtyChild* child, bool foreground) {
    const char command = foreground ? 'f' : 'b';
    const ssize_t written = write(child->shell_commands, &command, 1);
    (void)written;
}

// Makes one wait and at most one read. False means that nothing came in time or that the read
// failed. The wait is rounded up, so 0 seconds still allows 1 ms.
static bool pty_read_some(PtyChild* child, double seconds) {
    struct pollfd p = {child->master, POLLIN, 0};
    if (poll(&p, 1, (int)(seconds * 1000) + 1) <= 0) return false;
    char buf[4096];
    const ssize_t got = read(child->master, buf, sizeof buf);
    if (got <= 0) return false;  // EIO once the child's side is gone
    child->seen.append(buf, (size_t)got);
    return true;
}

bool pty_wait_for(PtyChild* child, const std::string& text, double seconds) {
    const double deadline = now_seconds() + seconds;
    while (child->seen.find(text) == std::string::npos) {
        const double left = deadline - now_seconds();
        if (left <= 0) return false;
        pty_read_some(child, left);
    }
    return true;
}

bool pty_wait_until(PtyChild* child, const std::function<bool()>& done, double seconds) {
    const double deadline = now_seconds() + seconds;
    while (!done()) {
        if (now_seconds() >= deadline) return false;
        pty_read_some(child, 0.01);
    }
    return true;
}

void pty_send(PtyChild* child, const std::string& bytes) {
    const ssize_t written = write(child->master, bytes.data(), bytes.size());
    (void)written;
}

// In "\rab\x1b[K\r\x1b[Kdone" two matches are taken out, leaving "done". No match can cross a
// carriage return or newline, so ordinary "\r\n" line ends stay.
std::string without_progress(const std::string& shown) {
    // Each put-up goes back to the line's start and clears to its end; so does each wipe.
    static const std::regex line("\r[^\r\n]*\x1b\\[K");
    return std::regex_replace(shown, line, "");
}

// Keeps reading while it waits, since a child blocked on a full terminal would never end. err
// stays empty: the terminal shows both streams as one.
RunResult pty_finish(PtyChild* child, double seconds) {
    RunResult result;
    const double deadline = now_seconds() + seconds;
    int wait_status = 0;
    bool reaped = false;
    while (now_seconds() < deadline) {
        pty_read_some(child, 0.05);
        if (waitpid(child->pid, &wait_status, WNOHANG) == child->pid) {
            reaped = true;
            break;
        }
    }
    if (reaped) {
        // The child's last output may still be in the terminal, so read on until about 50 ms pass
        // with nothing new.
        while (pty_read_some(child, 0.05)) {
        }
    } else {
        kill(child->pid, SIGKILL);
        waitpid(child->pid, &wait_status, 0);
    }
    result.finished = reaped;
    decode_status(wait_status, &result);
    result.out = without_progress(child->seen);
    return result;
}

void pty_close(PtyChild* child) {
    for (int* fd : {&child->master, &child->slave, &child->shell_commands, &child->shell_events}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// Call it before pty_close, as the terminal's name goes away with the master. O_NOCTTY keeps the
// test from acquiring the terminal as its own.
bool pty_modes(const PtyChild& child, struct termios* modes) {
    const int fd = open(child.slave_name.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    const bool ok = tcgetattr(fd, modes) == 0;
    close(fd);
    return ok;
}

// The parent returns at once with the pid. taskset and then sh replace the child by exec, so pid
// stays that of the loop itself, and the death signal set by prctl lasts through both.
BusyProcess::BusyProcess(int cpu) {
    pid = fork();
    if (pid != 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string on = std::to_string(cpu);
    execlp("taskset", "taskset", "-c", on.c_str(), "sh", "-c", "while :; do :; done",
           (char*)nullptr);
    _exit(127);
}

BusyProcess::~BusyProcess() {
    // A failed fork leaves -1, and kill with -1 would signal every process the test has permission
    // to signal.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::vector<int> allowed_cpus() {
    std::vector<int> cpus;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    }
    return cpus;
}

bool on_path(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/bin/"}) {
        if (access((dir + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// In "a  b" the second space gives an end equal to start, so no empty word is added. Quotes and
// tabs have no special meaning.
std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Inner empty lines are kept: "a\r\n\nb" gives "a", "" and "b". One carriage return at a line's
// end is dropped, since terminals usually send "\r\n".
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}
