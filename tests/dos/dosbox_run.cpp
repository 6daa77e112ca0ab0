// Headless DOSBox and DOSBox-X runs: a fresh C: folder, a generated .conf and job batch, and the
// files the batch leaves behind read back into a DosboxResult. Both emulators run the same batch;
// only the configuration and the process that hosts the emulator differ.
#include "dosbox_run.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <condition_variable>
#include <mutex>
#include <thread>

extern char** environ;

namespace kestrel::dostest {
namespace {

namespace fs = std::filesystem;

// `timeout` exits with these when it had to stop DOSBox (SIGTERM, or SIGKILL after -k).
constexpr int kTimeoutTerminated = 124;
constexpr int kTimeoutKilled = 128 + 9;
constexpr int kKillGraceSeconds = 5;
// The DOSBox-X runner's own exit statuses (see runner.js).
constexpr int kRunnerNotFinished = 2;
constexpr int kRunnerCrashed = 3;
// Time the runner gets beyond the job's timeout to copy the files back and stop the machine.
constexpr double kRunnerGraceSeconds = 10;
// Tries after a crash of DOSBox-X's WebAssembly build. It crashes as a program whose output is
// redirected ends, in about 1 job in 10 on a quiet host, and the more often the more its runs
// share the processors: up to every other try with several runs to each CPU.
constexpr int kCrashRetries = 9;
constexpr unsigned kMaxStatus = 255;
constexpr unsigned kMaxRingWord = 0xFFFF;
// DOS command lines hold 127 bytes; leave room for the redirection we append.
constexpr std::size_t kMaxCommandLine = 100;

// What the autoexec writes; DOS names, so upper case.
constexpr const char* kOutFile = "OUT.TXT";
constexpr const char* kRcFile = "RC.TXT";
constexpr const char* kClockFile = "CLOCK.TXT";
constexpr const char* kSaveFile = "SAVE.TXT";
constexpr const char* kScreenFile = "SCREEN.TXT";
constexpr const char* kKeystufFile = "KEYSTUF.TXT";
constexpr const char* kNextFile = "NEXT.TXT";
constexpr const char* kJobBatch = "KESTJOB.BAT";
constexpr const char* kKeystufCom = "KEYSTUF.COM";
constexpr const char* kChkclockCom = "CHKCLOCK.COM";
constexpr const char* kScrdumpCom = "SCRDUMP.COM";
// Written last by the batch: DOSBox-X's runner waits for it, since `exit` does not end a session.
constexpr const char* kDoneFile = "DONE.TXT";
// Lines the batch echoes around a program whose output goes to the console.
constexpr const char* kConsoleBegin = "KESTJOB: the program starts";
constexpr const char* kConsoleEnd = "KESTJOB: the program has ended";

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool has_any(const std::string& s, const char* chars) {
    return s.find_first_of(chars) != std::string::npos;
}

// NAME.EXT with NAME 1..8 and EXT 0..3 characters, none of them special to DOS.
bool is_dos_name(const std::string& name) {
    const std::size_t dot = name.find('.');
    const std::size_t stem = dot == std::string::npos ? name.size() : dot;
    const std::size_t ext = dot == std::string::npos ? 0 : name.size() - dot - 1;
    if (stem == 0 || stem > 8 || ext > 3) return false;
    if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return false;
    return !has_any(name, " \t\r\n\"*+,/:;<=>?[\\]|");
}

bool read_file(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    out = buf.str();
    return true;
}

bool write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

std::string find_in_path(const char* program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// "rc=N" lines from the ladder; exactly one is expected.
int parse_ladder(const std::string& text) {
    int status = -1;
    int lines = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (line.empty()) continue;
        ++lines;
        if (line.compare(0, 3, "rc=") != 0 || line.size() < 4 || line.size() > 6) return -1;
        int value = 0;
        for (std::size_t i = 3; i < line.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(line[i]))) return -1;
            value = value * 10 + (line[i] - '0');
        }
        status = value;
    }
    return lines == 1 && status <= static_cast<int>(kMaxStatus) ? status : -1;
}

// The first word of the command line must name one of the copied programs; otherwise the shell
// answers "Illegal command" into OUT.TXT and the ladder reports the previous tool's status.
bool names_a_copied_program(const std::string& command_line,
                            const std::vector<std::string>& dos_names) {
    const std::size_t end = command_line.find_first_of(" \t/");
    const std::string program = upper(command_line.substr(0, end));
    for (const std::string& name : dos_names) {
        if (name == program) return true;
        if (program.find('.') == std::string::npos) {
            for (const char* ext : {".COM", ".EXE", ".BAT"}) {
                if (name == program + ext) return true;
            }
        }
    }
    return false;
}

std::string validate(const DosboxJob& job) {
    if (job.command_line.empty() || job.command_line.size() > kMaxCommandLine)
        return "command line must have 1.." + std::to_string(kMaxCommandLine) + " characters";
    if (has_any(job.command_line, "\r\n<>|"))
        return "command line must not contain line breaks or redirections";
    for (const std::string& var : job.environment) {
        const std::size_t eq = var.find('=');
        if (eq == 0 || eq == std::string::npos || has_any(var, "\r\n") ||
            has_any(var.substr(0, eq), " \t"))
            return "environment entry is not NAME=value: " + var;
    }
    if (job.keys.size() + job.key_words.size() > kMaxStuffedKeys)
        return "at most " + std::to_string(kMaxStuffedKeys) + " keys fit the BIOS keyboard buffer";
    for (const unsigned word : job.key_words) {
        if (word > kMaxRingWord) return "a ring word has 16 bits";
    }
    if (job.next_command.size() > kMaxCommandLine || has_any(job.next_command, "\r\n<>|"))
        return "next_command must be one command line without redirections";
    if (job.cycles == 0) return "cycles must be positive";
    if (!(job.timeout_seconds > 0)) return "timeout must be positive";
    for (const std::string* word : {&job.core, &job.cputype, &job.machine}) {
        if (word->empty() || has_any(*word, " \t\r\n"))
            return "core, cputype and machine must be one word";
    }
    for (const std::string* path : {&job.input, &job.output_path}) {
        if (has_any(*path, " \t\r\n<>|")) return "input and output_path must be one DOS path";
    }
    if (!job.floppy.empty() && job.emulator != Emulator::dosbox)
        return "floppy is for DOSBox 0.74 only";
    if (job.emulator == Emulator::dosbox) {
        const DosboxJob plain;
        if (job.machine != plain.machine || job.fpu != plain.fpu || job.turbo != plain.turbo ||
            !job.key_when.empty() || job.output_to_console)
            return "machine, fpu, turbo, key_when and output_to_console are for DOSBox-X only";
    }
    if (job.key_when.find_first_of("\r\n") != std::string::npos)
        return "key_when must be text of one line";
    if (job.key_code == 0) return "key_code must name a key";
    return {};
}

std::string make_folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : P_tmpdir) + "/kestrel-dosbox-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// The job itself, as a batch file on C:. DOSBox stops with "Autoexec.bat file overflow" when its
// [autoexec] section passes about 4 KB, and the status ladder alone is bigger than that.
std::string job_batch(const DosboxJob& job, const std::string& keys_arg) {
    std::ostringstream bat;
    const char* eol = "\r\n";
    // Nothing but the programs' own text on the console.
    bat << "@ECHO OFF" << eol;
    for (const std::string& var : job.environment) bat << "SET " << var << eol;
    bat << "CHKCLOCK SAVE > " << kSaveFile << eol;
    if (!keys_arg.empty()) bat << "KEYSTUF " << keys_arg << " > " << kKeystufFile << eol;
    const std::string input = job.input.empty() ? "" : " < " + job.input;
    if (job.output_to_console) {
        bat << "ECHO " << kConsoleBegin << eol << job.command_line << input << eol << "ECHO "
            << kConsoleEnd << eol;
    } else {
        bat << job.command_line << input << " > "
            << (job.output_path.empty() ? kOutFile : job.output_path.c_str()) << eol;
    }
    // An exact-match ladder; >> because the shell opens a line's redirection even when its IF
    // fails.
    for (unsigned n = 0; n < kMaxStatus; ++n) {
        bat << "IF ERRORLEVEL " << n << " IF NOT ERRORLEVEL " << n + 1 << " ECHO rc=" << n << " >> "
            << kRcFile << eol;
    }
    bat << "IF ERRORLEVEL " << kMaxStatus << " ECHO rc=" << kMaxStatus << " >> " << kRcFile << eol;
    bat << "SCRDUMP > " << kScreenFile << eol;
    bat << "CHKCLOCK > " << kClockFile << eol;
    if (!job.next_command.empty()) bat << job.next_command << " > " << kNextFile << eol;
    bat << "ECHO done > " << kDoneFile << eol;
    return bat.str();
}

// DOSBox-X's configuration. No CONFIG command anywhere in the job: it makes the WebAssembly build
// crash far more often.
std::string dosx_conf_text(const DosboxJob& job) {
    std::ostringstream conf;
    conf << "[dosbox]\nmachine=" << job.machine << "\n"
         << "[cpu]\ncore=" << job.core << "\ncputype=" << job.cputype << "\ncycles=fixed "
         << job.cycles << "\nfpu=" << (job.fpu ? "true" : "false")
         << "\nturbo=" << (job.turbo ? "true" : "false") << "\n"
         << "[mixer]\nnosound=true\n"
         << "[speaker]\npcspeaker=false\n"
         << "[autoexec]\n"
         // The runner puts the C: files in the session's own folder.
         << "mount c .\n"
         << "c:\n"
         << "CALL " << kJobBatch << "\n";
    return conf.str();
}

// The floppy image's name in the run folder.
constexpr const char* kFloppyImage = "a.img";

std::string conf_text(const DosboxJob& job, const std::string& c_dir) {
    std::ostringstream conf;
    conf << "[sdl]\noutput=surface\n"
         << "[cpu]\ncore=" << job.core << "\ncputype=" << job.cputype << "\ncycles=fixed "
         << job.cycles << "\n"
         << "[mixer]\nnosound=true\n"
         << "[speaker]\npcspeaker=false\n"
         // No MIDI: otherwise DOSBox probes the host's sequencer on every start.
         << "[midi]\nmpu401=none\nmididevice=none\n"
         << "[autoexec]\n"
         << "mount c " << c_dir << "\n";
    if (!job.floppy.empty())
        conf << "imgmount a " << (fs::path(c_dir).parent_path() / kFloppyImage).string()
             << " -t floppy\n";
    conf << "c:\n"
         << "CALL " << kJobBatch
         << "\n"
         // Without it DOSBox waits at the prompt until the timeout.
         << "exit\n";
    return conf.str();
}

// Runs `timeout -k 5 T COMMAND...` with output to LOG; returns timeout's wait status.
int spawn_with_timeout(const std::vector<std::string>& command, const std::string& folder,
                       const std::string& log, double timeout_seconds, std::string& error) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", timeout_seconds);
    const std::string grace = std::to_string(kKillGraceSeconds);
    std::vector<std::string> args = {"timeout", "-k", grace, seconds};
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // SDL without a display or sound device; HOME inside the folder so nothing lands elsewhere.
    std::vector<std::string> env_strings = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                            "HOME=" + folder};
    for (char** e = environ; *e != nullptr; ++e) {
        const char* entry = *e;
        if (std::strncmp(entry, "SDL_VIDEODRIVER=", 16) == 0 ||
            std::strncmp(entry, "SDL_AUDIODRIVER=", 16) == 0 ||
            std::strncmp(entry, "HOME=", 5) == 0)
            continue;
        env_strings.emplace_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = std::string("cannot start timeout: ") + std::strerror(rc);
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = std::string("waitpid: ") + std::strerror(errno);
            return -1;
        }
    }
    return status;
}

// Appends a note when a tool that should be silent said something.
void note_tool_output(const fs::path& file, const char* what, std::string& error) {
    std::string text;
    if (!read_file(file, text) || text.empty()) return;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!error.empty()) error += "; ";
    error += std::string(what) + " said: " + text;
}

// Cursor over one CHKCLOCK line.
struct LineReader {
    const std::string& s;
    std::size_t pos = 0;

    bool literal(const char* text) {
        const std::size_t n = std::strlen(text);
        if (s.compare(pos, n, text) != 0) return false;
        pos += n;
        return true;
    }
    bool hex(std::size_t digits, unsigned& value) {
        value = 0;
        for (std::size_t i = 0; i < digits; ++i, ++pos) {
            if (pos >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[pos]))) return false;
            const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[pos])));
            value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
        }
        return true;
    }
    bool decimal(unsigned& value) {
        const std::size_t start = pos;
        value = 0;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) &&
               pos - start < 5) {
            value = value * 10 + static_cast<unsigned>(s[pos] - '0');
            ++pos;
        }
        return pos > start && value <= 0xFFFF &&
               !(pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])));
    }
};

// The last line of a log that is not empty, for an error message.
std::string last_line_of(const std::string& file) {
    std::string text;
    if (!read_file(file, text)) return "(no log)";
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    const std::size_t start = text.find_last_of('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

// The program's part of the console text: between the two lines the batch echoes around it.
std::string console_section(const std::string& console) {
    const std::string begin = std::string(kConsoleBegin) + "\r\n";
    const std::size_t start = console.find(begin);
    if (start == std::string::npos) return {};
    const std::size_t end = console.find(kConsoleEnd, start + begin.size());
    if (end == std::string::npos) return {};
    return console.substr(start + begin.size(), end - start - begin.size());
}

// One run of the emulator over the prepared folder; returns the exit code of `timeout` (that of
// the emulator's process, or timeout's own), or -1 with result.error set.
int run_emulator(const DosboxJob& job, const std::string& folder, const std::string& conf,
                 const std::string& c_dir, const std::string& console, const std::string& log,
                 DosboxResult& result) {
    std::vector<std::string> command;
    double limit = job.timeout_seconds;
    if (job.emulator == Emulator::dosbox_x) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", job.timeout_seconds);
        command = {"node",      KESTREL_DOSX_RUNNER, "--conf",    conf,    "--drive",   c_dir,
                   "--done",    kDoneFile,           "--timeout", seconds, "--console", console,
                   "--modules", KESTREL_DOSX_MODULES};
        if (!job.key_when.empty()) {
            command.insert(command.end(),
                           {"--key-when", job.key_when, "--key", std::to_string(job.key_code)});
        }
        // The runner stops itself at the job's timeout; this is for a runner that hangs.
        limit += kRunnerGraceSeconds;
    } else {
        command = {"dosbox", "-conf", conf};
    }
    const auto start = std::chrono::steady_clock::now();
    const int status = spawn_with_timeout(command, folder, log, limit, result.error);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

bool dosbox_available() {
    return !find_in_path("dosbox").empty() && !find_in_path("timeout").empty();
}

bool dosboxx_available() {
    std::error_code ec;
    return !find_in_path("node").empty() && !find_in_path("timeout").empty() &&
           fs::exists(KESTREL_DOSX_RUNNER, ec) &&
           fs::exists(fs::path(KESTREL_DOSX_MODULES) / "emulators" / "dist" / "wdosbox-x.wasm", ec);
}

ClockFacts parse_chkclock_line(const std::string& line) {
    ClockFacts f;
    LineReader r{line};
    if (!r.literal("timer=") || !r.hex(2, f.timer_status)) return {};
    if (!r.literal(" max=") || !r.decimal(f.max_count)) return {};
    if (!r.literal(" vec8=") || !r.hex(4, f.vec8_segment) || !r.literal(":") ||
        !r.hex(4, f.vec8_offset))
        return {};
    if (!r.literal(" same=")) return {};
    if (r.literal("yes")) {
        f.vec8 = VectorMatch::same;
    } else if (r.literal("no")) {
        f.vec8 = VectorMatch::changed;
    } else if (r.literal("unknown")) {
        f.vec8 = VectorMatch::unknown;
    } else {
        return {};
    }
    if (!r.literal(" keys=") || !r.decimal(f.keys_left)) return {};
    if (!r.literal(" imr=") || !r.hex(2, f.pic_mask)) return {};
    r.literal("\r");
    r.literal("\n");
    if (r.pos != line.size()) return {};
    f.valid = true;
    return f;
}

std::string keystuf_argument(const std::string& keys, const std::vector<unsigned>& words) {
    static const char kHex[] = "0123456789ABCDEF";
    auto hex_byte = [&](std::string& to, unsigned byte) {
        to += kHex[(byte >> 4) & 0x0F];
        to += kHex[byte & 0x0F];
    };
    std::string arg;
    for (const char c : keys) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte)) {
            arg += c;
        } else {
            arg += '~';
            hex_byte(arg, byte);
        }
    }
    for (const unsigned word : words) {
        arg += "~K";
        hex_byte(arg, word >> 8);
        hex_byte(arg, word);
    }
    return arg;
}

namespace {

// The CPUs this process may run on, at least 1.
unsigned usable_cpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

}  // namespace

std::vector<DosboxResult> run_dosbox_all(const std::vector<DosboxJob>& jobs) {
    std::vector<DosboxResult> results(jobs.size());
    // DOSBox-X crashes the more often the more of its runs share a CPU: no more of them at once
    // than there are CPUs to run on.
    std::mutex mutex;
    std::condition_variable slot_freed;
    unsigned dosx_slots = usable_cpus();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        threads.emplace_back([&, i] {
            const bool dosx = jobs[i].emulator == Emulator::dosbox_x;
            if (dosx) {
                std::unique_lock<std::mutex> lock(mutex);
                slot_freed.wait(lock, [&] { return dosx_slots > 0; });
                --dosx_slots;
            }
            results[i] = run_dosbox(jobs[i]);
            if (dosx) {
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    ++dosx_slots;
                }
                slot_freed.notify_one();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    return results;
}

namespace {

// CR and LF written as \r and \n, so a program's raw lines show in one line of a message.
std::string escaped_breaks(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string describe(const DosboxResult& r) {
    std::ostringstream out;
    out << "run: " << (r.finished ? "finished" : "did not finish") << " in " << r.seconds
        << " s, exit status " << r.exit_status;
    if (r.crashes > 0) out << ", after " << r.crashes << " crashed tries";
    out << "\n";
    if (!r.error.empty()) out << "  error: " << r.error << "\n";
    out << "  output: \"" << escaped_breaks(r.output) << "\"\n  screen: \"";
    for (const char c : r.screen) {
        if (c == '\n') {
            out << "\n    ";
        } else if (c != '\r') {
            out << c;
        }
    }
    out << "\"\n  chkclock: " << (r.clock_line.empty() ? "(none)" : r.clock_line);
    if (r.clock_line.empty() || r.clock_line.back() != '\n') out << "\n";
    if (!r.next_output.empty())
        out << "  next command's output: \"" << escaped_breaks(r.next_output) << "\"\n";
    if (r.folder.empty()) {
        out << "  folder removed; set KESTREL_KEEP_DOSBOX_DIRS=1 to keep it\n";
    } else {
        out << "  folder kept: " << r.folder
            << " (dosbox.conf and dosbox.log, or dosbox-x.conf, runner.log and console.txt; c/)\n";
    }
    return out.str();
}

bool remove_run_folder(const std::string& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return !ec && !fs::exists(folder, ec);
}

DosboxResult run_dosbox(const DosboxJob& job) {
    DosboxResult result;
    result.error = validate(job);
    if (!result.error.empty()) return result;

    const std::string tools = job.tools_dir.empty() ? KESTREL_DOS_TOOLS_DIR : job.tools_dir;
    const std::string folder = make_folder();
    if (folder.empty()) {
        result.error = std::string("cannot create a run folder: ") + std::strerror(errno);
        return result;
    }
    // DOSBox's mount command splits its arguments at blanks.
    if (has_any(folder, " \t")) {
        result.error = "run folder path has blanks: " + folder;
        result.folder = folder;
        return result;
    }
    const fs::path root = folder;
    const fs::path c_dir = root / "c";
    std::error_code ec;
    fs::create_directory(c_dir, ec);

    // The files the job writes on C: are taken, so a copied file cannot be overwritten by them.
    std::vector<std::string> dos_names = {kOutFile,     kRcFile,   kClockFile, kSaveFile,
                                          kKeystufFile, kJobBatch, kDoneFile,  "CHKCLOCK.SAV",
                                          kScreenFile,  kNextFile};
    auto copy_in = [&](const fs::path& from) {
        const std::string name = upper(from.filename().string());
        if (!is_dos_name(name)) {
            result.error = "not a DOS 8.3 name: " + from.string();
        } else if (std::find(dos_names.begin(), dos_names.end(), name) != dos_names.end()) {
            result.error = "two files would both be C:\\" + name;
        } else if (!fs::copy_file(from, c_dir / name, ec)) {
            result.error = "cannot copy " + from.string() + ": " + ec.message();
        } else {
            dos_names.push_back(name);
        }
        return result.error.empty();
    };
    bool copied = copy_in(fs::path(tools) / kChkclockCom) &&
                  copy_in(fs::path(tools) / kKeystufCom) && copy_in(fs::path(tools) / kScrdumpCom);
    for (std::size_t i = 0; copied && i < job.files.size(); ++i) copied = copy_in(job.files[i]);
    if (copied && !job.floppy.empty() && !fs::copy_file(job.floppy, root / kFloppyImage, ec))
        result.error = "cannot copy " + job.floppy + ": " + ec.message();
    if (copied && !names_a_copied_program(job.command_line, dos_names))
        result.error = "the command line names no copied program: " + job.command_line;
    if (copied && !job.next_command.empty() && !names_a_copied_program(job.next_command, dos_names))
        result.error = "next_command names no copied program: " + job.next_command;

    const bool dosx = job.emulator == Emulator::dosbox_x;
    const std::string conf = (root / (dosx ? "dosbox-x.conf" : "dosbox.conf")).string();
    const std::string log = (root / (dosx ? "runner.log" : "dosbox.log")).string();
    const std::string console = (root / "console.txt").string();
    if (result.error.empty() &&
        (!write_file(c_dir / kJobBatch,
                     job_batch(job, keystuf_argument(job.keys, job.key_words))) ||
         !write_file(conf, dosx ? dosx_conf_text(job) : conf_text(job, c_dir.string()))))
        result.error = "cannot write the job's batch or configuration file";

    for (int attempt = 0; result.error.empty(); ++attempt) {
        const int code = run_emulator(job, folder, conf, c_dir.string(), console, log, result);
        if (code < 0) break;
        if (dosx && code == kRunnerCrashed) {
            ++result.crashes;
            if (attempt < kCrashRetries) continue;
            result.error = "DOSBox-X crashed on every try: " + last_line_of(log);
        } else if (dosx && code != 0 && code != kRunnerNotFinished && code != kTimeoutTerminated &&
                   code != kTimeoutKilled) {
            result.error = "the DOSBox-X runner ended with status " + std::to_string(code) + ": " +
                           last_line_of(log);
        } else if (!dosx && code != 0 && code != kTimeoutTerminated && code != kTimeoutKilled) {
            result.error = "timeout or dosbox ended with status " + std::to_string(code);
        }
        result.finished = code == 0;

        if (dosx) read_file(console, result.console);
        if (job.output_to_console) {
            result.output = console_section(result.console);
        } else if (job.output_path.empty()) {
            read_file(c_dir / kOutFile, result.output);
        }
        std::string rc_text;
        if (read_file(c_dir / kRcFile, rc_text)) result.exit_status = parse_ladder(rc_text);
        read_file(c_dir / kScreenFile, result.screen);
        if (read_file(c_dir / kClockFile, result.clock_line))
            result.clock = parse_chkclock_line(result.clock_line);
        if (!job.next_command.empty()) read_file(c_dir / kNextFile, result.next_output);
        note_tool_output(c_dir / kSaveFile, "CHKCLOCK SAVE", result.error);
        note_tool_output(c_dir / kKeystufFile, "KEYSTUF", result.error);
        break;
    }

    const char* keep_env = std::getenv("KESTREL_KEEP_DOSBOX_DIRS");
    const bool keep = job.keep_folder || (keep_env != nullptr && *keep_env != '\0') ||
                      !result.error.empty() || !result.finished || result.exit_status < 0 ||
                      !result.clock.valid;
    if (keep || !remove_run_folder(folder)) result.folder = folder;
    return result;
}

}  // namespace kestrel::dostest
