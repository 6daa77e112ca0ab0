// Runs one DOS job headless in DOSBox 0.74 or in DOSBox-X and reports what came back: the
// program's output and exit status, and the state it left the timer, vector 8 and the keyboard
// buffer in.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrel::dostest {

// Counter 0 read-back status (access, mode and BCD bits) as the BIOS sets it:
// lo/hi, mode 3, binary.
inline constexpr unsigned kBiosTimerStatus = 0x36;
// Vector 8 of a fresh DOSBox session.
inline constexpr unsigned kFreshVec8Segment = 0xF000;
inline constexpr unsigned kFreshVec8Offset = 0xFEA5;
// The BIOS keyboard ring has 16 words and keeps one free.
inline constexpr unsigned kMaxStuffedKeys = 15;

// Key codes of DOSBox-X's simulated keyboard, as the package numbers keys.
inline constexpr unsigned kDosxKeySpace = 32;

enum class VectorMatch { unknown, same, changed };

// DOSBox 0.74 is Debian's native build; DOSBox-X is the WebAssembly build of the npm package
// `emulators`, run under Node by tests/dos/dosx/runner.js.
enum class Emulator { dosbox, dosbox_x };
// Names a test parameter in listings instead of its bytes.
inline void PrintTo(Emulator e, std::ostream* os) {
    *os << (e == Emulator::dosbox ? "DOSBox 0.74" : "DOSBox-X");
}

// One CHKCLOCK line, taken after the program ended.
struct ClockFacts {
    bool valid = false;         // the line had the expected form
    unsigned timer_status = 0;  // counter 0 read-back status & 3Fh
    unsigned max_count = 0;     // largest latched count over at least one reload period
    unsigned vec8_segment = 0;
    unsigned vec8_offset = 0;
    VectorMatch vec8 = VectorMatch::unknown;  // against the vector saved before the program ran
    unsigned keys_left = 0;                   // keys still in the BIOS ring
    unsigned pic_mask = 0;                    // master 8259 interrupt mask
};

struct DosboxJob {
    std::vector<std::string> files;        // host files copied into C:\ under upper-case 8.3 names
    std::string command_line;              // e.g. "EXITCODE 3"; its program must be among files
    std::vector<std::string> environment;  // NAME=value, one SET line each (the shell expands %)
    std::string keys;                      // typed ahead through KEYSTUF, any bytes, at most 15
    std::vector<unsigned> key_words;       // typed after keys as ring words (scan code << 8 |
                                           // character), for keys no byte names: 0x4800 is Up;
                                           // at most 15 with keys
    std::string input;        // standard input redirected from this DOS name (NUL, a copied file)
    std::string floppy;       // a host floppy image, copied and mounted as A: (DOSBox 0.74)
    std::string output_path;  // standard output to this DOS path instead of C:\OUT.TXT; then
                              // result.output stays empty
    unsigned cycles = 10000;  // cycles=fixed N: emulated time follows emulated work
    std::string core = "normal";  // the normal core charges one cycle per instruction
    std::string cputype = "386";  // DOSBox-X also takes 8086, 286, 486 and pentium
    double timeout_seconds = 30;  // DOSBox is sent SIGTERM then, SIGKILL 5 s later
    std::string tools_dir;        // KEYSTUF, CHKCLOCK, SCRDUMP; empty: this build's
    // Run after the program's CHKCLOCK line is taken, in the same session (e.g. "READKEYS":
    // what DOS still hands over of the keys the program left); it must name a copied program,
    // and its standard output comes back in result.next_output.
    std::string next_command;
    bool keep_folder = false;  // keep the run's folder even when all went well
    Emulator emulator = Emulator::dosbox;

    // DOSBox-X only; a job that sets any of them for DOSBox 0.74 is refused.
    std::string machine = "svga_s3";  // [dosbox] machine=, e.g. hercules
    bool fpu = true;       // false: x87 instructions do nothing, as on a 386 without a 387
    bool turbo = false;    // run as fast as the host can; emulated time still follows cycles
    std::string key_when;  // type key_code once the console text contains this
    unsigned key_code = kDosxKeySpace;
    // The program's standard output goes to the screen instead of OUT.TXT and is read back from
    // the console text, which shows it as it is written (OUT.TXT only once the file is closed)
    // but drops byte E6h.
    bool output_to_console = false;
};

struct DosboxResult {
    std::string error;      // set-up or tool failure; empty when the job ran as asked
    bool finished = false;  // DOSBox reached the end of its autoexec before the timeout
    std::string output;     // the program's standard output, raw (DOS writes CR LF)
    int exit_status = -1;   // from the ERRORLEVEL ladder; -1 when none came back
    ClockFacts clock;
    std::string clock_line;   // CHKCLOCK's line as written
    std::string next_output;  // job.next_command's standard output, raw
    std::string screen;       // the text screen after the program, by SCRDUMP: standard error
                              // shows only here
    double seconds = 0;       // wall time of the emulator's process (of the last try)
    std::string folder;       // the run's folder when it was kept, else empty
    std::string console;      // DOSBox-X: all the console text of the session
    int crashes = 0;          // DOSBox-X: tries that crashed and were run again
};

// Whether dosbox and timeout are on PATH.
bool dosbox_available();
// Whether node and timeout are on PATH and the runner's `emulators` package is installed.
bool dosboxx_available();

// Runs the job in a folder of its own, so runs may go in parallel from several threads. The
// folder is kept when anything failed (error, timeout, no exit status, no CHKCLOCK line), when
// job.keep_folder is set or when KESTREL_KEEP_DOSBOX_DIRS is set in the environment. DOSBox-X's
// WebAssembly build crashes now and then as a program ends; such a try is run again, nine times
// at most, and counted in crashes.
DosboxResult run_dosbox(const DosboxJob& job);

// Parses "timer=HH max=D vec8=SSSS:OOOO same=yes|no|unknown keys=D imr=HH", CR LF optional.
ClockFacts parse_chkclock_line(const std::string& line);

// KEYSTUF's argument for the given keys: letters and digits as they are, every other byte as ~HH,
// since the shell would take %, <, >, |, blanks and separators for itself; then each ring word
// as ~KSSCC.
std::string keystuf_argument(const std::string& keys, const std::vector<unsigned>& words = {});

// Runs the jobs side by side, one thread each, DOSBox-X's no more at once than the process has
// CPUs; the results in the jobs' order.
std::vector<DosboxResult> run_dosbox_all(const std::vector<DosboxJob>& jobs);

// A multi-line account of a run for failure messages.
std::string describe(const DosboxResult& result);

// Removes a kept run folder; true if it is gone.
bool remove_run_folder(const std::string& folder);

}  // namespace kestrel::dostest
