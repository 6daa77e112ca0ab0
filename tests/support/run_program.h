// Runs a program as a child process with a chosen environment and standard input, under a
// time limit, and collects what it wrote and how it ended.
#pragma once

#include <termios.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

enum class Input { dev_null, bytes, file, pty };
// Where standard output goes: a pipe the test reads, a file, a full device, nowhere (closed), or a
// pipe whose reader is gone.
enum class Output { pipe, file, dev_full, closed, broken_pipe };

struct RunJob {
    std::vector<std::string> launcher;  // words before the program, such as an emulator
    std::string program;
    std::vector<std::string> args;                         // after the program's name
    std::vector<std::pair<std::string, std::string>> env;  // added to a clean environment
    Input input = Input::dev_null;
    std::string input_bytes;  // Input::bytes: written to a pipe, then closed
    std::string input_path;   // Input::file: opened for reading
    Output output = Output::pipe;
    std::string output_path;       // Output::file: created or emptied; RunResult::out reads it
    double timeout_seconds = 60;   // then the child is killed
    long address_space_limit = 0;  // bytes, 0 for none
    long file_size_limit = 0;      // bytes, 0 for none
    // Signals the child starts with ignored, as nohup or trap '' leave them; every other one has
    // its default action and none is blocked.
    std::vector<int> ignored_signals;
    // Once standard output shows this text, the child is sent signal_number (0: never).
    std::string signal_after;
    int signal_number = 0;
};

struct RunResult {
    bool finished = false;  // ended by itself before the time limit
    bool exited = false;    // by exit status, not by a signal
    int status = -1;        // the exit status, or the signal number
    std::string out;  // standard output (on a pty, everything the terminal showed, without the
                      // progress lines that were put up and wiped)
    std::string err;
    bool signal_sent = false;  // the job's signal_after text appeared while the child ran
};

RunResult run_program(const RunJob& job);

// How the program sits on its terminal. As the session's leader, it has the foreground, and its
// process group is orphaned, so the kernel never stops it for job control. As a job of a small
// shell of the test's own, it has a parent in its session: Ctrl-Z stops it, and the test
// continues it with pty_continue as a shell's fg and bg do. A job may also start in the
// background.
enum class Seat { session_leader, foreground_job, background_job };

// A child on a pseudo-terminal that a test talks to while it runs.
struct PtyChild {
    int pid = -1;  // the session leader: the program itself, or the shell over its job
    int master = -1;
    int slave = -1;
    int shell_commands = -1;  // to the shell: 'f' fg, 'b' bg
    int shell_events = -1;    // from the shell: a line for each stop of the job
    std::string slave_name;   // to read the terminal's modes again once the child is gone
    struct termios initial;   // the terminal's modes before the child ran
    std::string seen;
};

bool pty_start(PtyChild* child, const RunJob& job, Seat seat = Seat::session_leader);
// A job: waits until the shell reports it stopped; the signal that stopped it, or 0 when the
// time runs out first.
int pty_job_stopped(PtyChild* child, double seconds);
// A job: continues it, given the foreground first or left in the background.
void pty_continue(PtyChild* child, bool foreground);
// Reads the terminal until text appears or the time runs out.
bool pty_wait_for(PtyChild* child, const std::string& text, double seconds);
// Reads the terminal until done() holds or the time runs out; whether it held.
bool pty_wait_until(PtyChild* child, const std::function<bool()>& done, double seconds);
void pty_send(PtyChild* child, const std::string& bytes);
// Waits for the end, reading what is left; kills the child when the time runs out.
RunResult pty_finish(PtyChild* child, double seconds);
// What a terminal's bytes read as without the progress line: each "\r", the line, then the
// escape that clears to the line's end, taken out, and so each wipe.
std::string without_progress(const std::string& shown);
void pty_close(PtyChild* child);
// The terminal's modes now; the child's end hangs up the descriptors it shared.
bool pty_modes(const PtyChild& child, struct termios* modes);

// A shell loop pinned by taskset to one CPU, busy for as long as it lives; it dies with the test.
struct BusyProcess {
    int pid = -1;
    explicit BusyProcess(int cpu);
    ~BusyProcess();
};
// The CPUs this process may run on.
std::vector<int> allowed_cpus();
// Whether a program is in /usr/bin or /bin, the children's PATH.
bool on_path(const std::string& name);

// Splits a command line into words at spaces.
std::vector<std::string> split_words(const std::string& text);

// The whole file, bytes as they are; empty if it can't be read.
std::string read_bytes(const std::string& path);

// Splits text into lines, dropping the final empty one.
std::vector<std::string> split_lines(const std::string& text);
