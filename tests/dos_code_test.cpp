// The generated code of KESTREL.COM, read from its ELF twin: the forms the measurements rely on
// (block bodies, the tick increment, the polls, whole accesses of ticks) and the processor floor.
#include <gtest/gtest.h>
#include <stdio.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

struct Insn {
    unsigned long address = 0;
    std::vector<unsigned char> bytes;
    std::string mnemonic;
    std::string operands;
};

typedef std::map<std::string, std::vector<Insn>> Listing;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// objdump -d in 16-bit mode, as the processor runs the code: symbol -> instructions.
Listing disassemble(const std::string& file) {
    Listing out;
    const std::string text =
        run(std::string(KESTREL_OBJDUMP) + " -d -m i8086 --insn-width=16 '" + file + "'");
    static const std::regex header(R"(^[0-9a-f]+ <([^>]+)>:$)");
    static const std::regex line(R"(^ *([0-9a-f]+):\t([0-9a-f ]+?) *\t(\S+)\s*(.*)$)");
    std::vector<Insn>* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string row = text.substr(start, end - start);
        start = end + 1;
        std::smatch m;
        if (std::regex_match(row, m, header)) {
            current = &out[m[1]];
        } else if (current != nullptr && std::regex_match(row, m, line)) {
            Insn insn;
            insn.address = std::stoul(m[1], nullptr, 16);
            const std::string hex = m[2];
            for (size_t i = 0; i + 1 < hex.size(); i += 3)
                insn.bytes.push_back((unsigned char)std::stoul(hex.substr(i, 2), nullptr, 16));
            insn.mnemonic = m[3];
            insn.operands = m[4];
            // A prefix objdump prints as a word of its own ("addr32 mov ...").
            if (insn.mnemonic == "addr32" || insn.mnemonic == "data32" || insn.mnemonic == "cs" ||
                insn.mnemonic == "ds" || insn.mnemonic == "es" || insn.mnemonic == "ss" ||
                insn.mnemonic == "fs" || insn.mnemonic == "gs" || insn.mnemonic == "rep" ||
                insn.mnemonic == "repz" || insn.mnemonic == "repnz" || insn.mnemonic == "lock") {
                const size_t space = insn.operands.find_first_of(" \t");
                insn.mnemonic = insn.operands.substr(0, space);
                insn.operands = space == std::string::npos ? "" : insn.operands.substr(space + 1);
                while (!insn.operands.empty() && insn.operands[0] == ' ') insn.operands.erase(0, 1);
            }
            current->push_back(insn);
        }
    }
    return out;
}

// Symbol addresses from nm.
std::map<std::string, unsigned long> symbols(const std::string& file) {
    std::map<std::string, unsigned long> out;
    const std::string text = run(std::string(KESTREL_NM) + " '" + file + "'");
    static const std::regex row(R"(^([0-9a-f]+) \S (\S+)$)");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string r = text.substr(start, end - start);
        start = end + 1;
        std::smatch m;
        if (std::regex_match(r, m, row)) out[m[2]] = std::stoul(m[1], nullptr, 16);
    }
    return out;
}

bool is_prefix(unsigned char b) {
    return b == 0x66 || b == 0x67 || b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E ||
           b == 0x64 || b == 0x65 || b == 0xF0 || b == 0xF2 || b == 0xF3;
}

bool has_prefix(const Insn& insn, unsigned char prefix) {
    for (unsigned char b : insn.bytes) {
        if (!is_prefix(b)) return false;
        if (b == prefix) return true;
    }
    return false;
}

// The bytes after the prefixes.
std::vector<unsigned char> opcode(const Insn& insn) {
    size_t i = 0;
    while (i < insn.bytes.size() && is_prefix(insn.bytes[i])) i++;
    return std::vector<unsigned char>(insn.bytes.begin() + (long)i, insn.bytes.end());
}

// Absolute memory addresses an operand text names: numbers not immediates ($), and not branch
// targets (printed without 0x, with the symbol in <>).
std::vector<unsigned long> memory_addresses(const Insn& insn) {
    std::vector<unsigned long> out;
    static const std::regex symbol(R"(<[^>]*>)");
    static const std::regex number(R"((^|[^$\w])0x([0-9a-f]+))");
    const std::string operands = std::regex_replace(insn.operands, symbol, "");
    for (std::sregex_iterator it(operands.begin(), operands.end(), number), end; it != end; ++it)
        out.push_back(std::stoul((*it)[2], nullptr, 16));
    return out;
}

std::vector<unsigned char> word(unsigned long value) {
    return {(unsigned char)(value & 0xFF), (unsigned char)(value >> 8 & 0xFF)};
}

class DosCode : public ::testing::Test {
 protected:
    static void SetUpTestSuite() {
        listing = new Listing(disassemble(KESTREL_DOS_ELF));
        syms = new std::map<std::string, unsigned long>(symbols(KESTREL_DOS_ELF));
    }
    static void TearDownTestSuite() {
        delete listing;
        delete syms;
    }
    static const std::vector<Insn>& code(const std::string& name) {
        static const std::vector<Insn> none;
        auto it = listing->find(name);
        return it == listing->end() ? none : it->second;
    }
    // A routine up to its first return: objdump files the alignment padding after it under it.
    static std::vector<Insn> routine(const std::string& name) {
        std::vector<Insn> out;
        for (const Insn& insn : code(name)) {
            out.push_back(insn);
            if (insn.bytes == std::vector<unsigned char>{0x66, 0xC3}) break;
        }
        return out;
    }
    static unsigned long sym(const std::string& name) {
        auto it = syms->find(name);
        return it == syms->end() ? 0 : it->second;
    }
    static Listing* listing;
    static std::map<std::string, unsigned long>* syms;
};
Listing* DosCode::listing = nullptr;
std::map<std::string, unsigned long>* DosCode::syms = nullptr;

// Entry: push ds, push bx, lds 8(%esp),%bx. Exit: pop bx, pop ds, retl.
const std::vector<std::vector<unsigned char>> block_entry = {
    {0x1E}, {0x53}, {0x67, 0xC5, 0x5C, 0x24, 0x08}};
const std::vector<std::vector<unsigned char>> block_exit = {{0x5B}, {0x1F}, {0x66, 0xC3}};

// The three bodies are written out at run time (their bytes are checked as written, in DOSBox):
// here, that each has its place in .bss, 16-byte aligned, one body long, and that a body is
// block_empty's entry and exit around 256 five-byte instructions.
TEST_F(DosCode, BlockBodiesHaveTheirPlacesInBss) {
    const std::string table = run(std::string(KESTREL_NM) + " '" KESTREL_DOS_ELF "'");
    const unsigned long body = sym("block_body_bytes");
    size_t frame = 0;
    for (const auto& insn : block_entry) frame += insn.size();
    for (const auto& insn : block_exit) frame += insn.size();
    EXPECT_EQ(body, frame + 256 * 5);
    const char* const names[] = {"block_load", "block_store", "block_lea"};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(names[i]);
        EXPECT_NE(table.find(" B " + std::string(names[i]) + "\n"), std::string::npos)
            << "not a .bss symbol";
        EXPECT_EQ(sym(names[i]) % 16, 0u);
        if (i > 0) {
            EXPECT_GE(sym(names[i]), sym(names[i - 1]) + body) << "overlaps the body before it";
        }
    }
    EXPECT_NE(sym("blocks_prepare"), 0u);
}

TEST_F(DosCode, EmptyBlockOnlyEntersAndLeaves) {
    const std::vector<Insn> insns = routine("block_empty");
    ASSERT_EQ(insns.size(), 6u);
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(insns[i].bytes, block_entry[i]);
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(insns[3 + i].bytes, block_exit[i]);
}

// The walk over the blocks inside a loop routine: the shortest backward jump around an
// indirect call, from its target to the jump.
std::vector<Insn> block_loop(const std::vector<Insn>& insns) {
    std::vector<Insn> best;
    for (size_t i = 0; i < insns.size(); i++) {
        unsigned long target = 0;
        if (insns[i].mnemonic[0] != 'j' || sscanf(insns[i].operands.c_str(), "%lx", &target) != 1 ||
            target > insns[i].address) {
            continue;
        }
        size_t first = 0;
        while (first < i && insns[first].address != target) first++;
        bool calls = false;
        for (size_t j = first; j < i; j++) calls = calls || insns[j].operands.rfind("*", 0) == 0;
        if (calls && (best.empty() || i + 1 - first < best.size()))
            best.assign(insns.begin() + (long)first, insns.begin() + (long)i + 1);
    }
    return best;
}

// A listing's routine by the start of its (mangled) name.
std::string name_starting(const Listing& listing, const std::string& prefix) {
    for (const auto& entry : listing) {
        if (entry.first.rfind(prefix, 0) == 0) return entry.first;
    }
    return "";
}

// The measuring loop and the overhead loops walk the blocks with the same instructions, the
// same lengths, the body called through the same argument; the compiler may only have given
// the block pointer another register.
TEST_F(DosCode, MeasuringAndOverheadLoopsWalkTheBlocksAlike) {
    const std::string measuring = name_starting(*listing, "_Z13mem_run_ticks");
    const std::string overhead = name_starting(*listing, "_Z13mem_run_times");
    ASSERT_FALSE(measuring.empty());
    ASSERT_FALSE(overhead.empty());
    const std::vector<Insn> a = block_loop(code(measuring)), b = block_loop(code(overhead));
    ASSERT_FALSE(a.empty()) << "no walk over the blocks in " << measuring;
    ASSERT_EQ(a.size(), b.size());
    static const std::regex reg("%[a-z]+");
    for (size_t i = 0; i < a.size(); i++) {
        SCOPED_TRACE(a[i].mnemonic + " " + a[i].operands);
        EXPECT_EQ(a[i].mnemonic, b[i].mnemonic);
        EXPECT_EQ(a[i].bytes.size(), b[i].bytes.size());
        if (a[i].mnemonic[0] == 'j') continue;  // where to is checked by the shape above
        EXPECT_EQ(std::regex_replace(a[i].operands, reg, "%r"),
                  std::regex_replace(b[i].operands, reg, "%r"));
        if (a[i].operands.rfind("*", 0) == 0) {
            EXPECT_EQ(a[i].bytes, b[i].bytes) << "the body called through another argument";
        }
    }
}

// incl %cs:ticks, first of all: one instruction that no main-line read can split.
TEST_F(DosCode, HandlerCountsTheTickWithOneInstructionFirst) {
    const std::vector<Insn>& insns = code("clock_handler");
    ASSERT_FALSE(insns.empty());
    const std::vector<unsigned char> ticks = word(sym("ticks"));
    ASSERT_NE(sym("ticks"), 0u);
    const std::vector<unsigned char> want = {0x2E, 0x66, 0xFF, 0x06, ticks[0], ticks[1]};
    EXPECT_EQ(insns[0].bytes, want) << insns[0].mnemonic << " " << insns[0].operands;
    for (size_t i = 1; i < insns.size(); i++) {
        for (unsigned long a : memory_addresses(insns[i]))
            EXPECT_FALSE(a >= sym("ticks") && a < sym("ticks") + 4)
                << "ticks touched again: " << insns[i].mnemonic << " " << insns[i].operands;
    }
}

// The chain to the previous handler must be the 16-bit pair: 32-bit forms (66 9C, 66 FF 1E)
// make its IRET return wrongly. No sti, no DOS call, every exit an IRET.
TEST_F(DosCode, HandlerChainsAsAnInterruptAndStaysClosed) {
    const std::vector<Insn>& insns = code("clock_handler");
    const std::vector<unsigned char> old = word(sym("old_handler"));
    ASSERT_NE(sym("old_handler"), 0u);
    const std::vector<unsigned char> far_call = {0x2E, 0xFF, 0x1E, old[0], old[1]};
    int chains = 0;
    for (size_t i = 0; i < insns.size(); i++) {
        const std::vector<unsigned char> op = opcode(insns[i]);
        EXPECT_NE(op[0], 0xFB) << "sti in the handler";
        EXPECT_NE(op[0], 0xCD) << "int in the handler";
        if (insns[i].bytes == far_call) {
            chains++;
            ASSERT_GT(i, 0u);
            EXPECT_EQ(insns[i - 1].bytes, std::vector<unsigned char>{0x9C}) << "pushfw first";
        }
        if (op[0] == 0xCF) {
            EXPECT_FALSE(has_prefix(insns[i], 0x66)) << "iretd";
        }
    }
    EXPECT_EQ(chains, 1);
    EXPECT_EQ(insns.back().bytes, std::vector<unsigned char>{0xCF});
}

// The polls: one 16-bit read-and-compare of the low half per pass, and one branch.
TEST_F(DosCode, PollLoopsReadTheLowHalfOncePerPass) {
    struct PollCase {
        const char* name;
        size_t loop_length;  // instructions from the branch target to the branch
    };
    const PollCase cases[] = {{"WAIT_CLOCK", 2}, {"TIME_CLOCK", 3}};
    const unsigned long ticks = sym("ticks");
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Insn>& insns = code(c.name);
        ASSERT_FALSE(insns.empty());
        for (const Insn& insn : insns) {
            for (unsigned long a : memory_addresses(insn)) {
                EXPECT_EQ(a, ticks) << insn.mnemonic << " " << insn.operands;
                EXPECT_FALSE(has_prefix(insn, 0x66)) << "a 32-bit poll: " << insn.mnemonic;
            }
        }
        // The one backward branch closes the loop.
        size_t branch = insns.size();
        unsigned long target = 0;
        for (size_t i = 0; i < insns.size(); i++) {
            unsigned long t = 0;
            if (insns[i].mnemonic[0] == 'j' && sscanf(insns[i].operands.c_str(), "%lx", &t) == 1 &&
                t <= insns[i].address) {
                EXPECT_EQ(branch, insns.size()) << "a second loop";
                branch = i;
                target = t;
            }
        }
        ASSERT_LT(branch, insns.size());
        size_t first = 0;
        while (first < branch && insns[first].address != target) first++;
        ASSERT_EQ(branch - first + 1, c.loop_length);
        int reads = 0;
        for (size_t i = first; i < branch; i++) reads += memory_addresses(insns[i]).empty() ? 0 : 1;
        EXPECT_EQ(reads, 1);
        if (std::string(c.name) == "TIME_CLOCK") {
            EXPECT_EQ(insns[first].bytes, (std::vector<unsigned char>{0x66, 0x40})) << "inc %eax";
        }
    }
}

// Outside the handler and the polls, the main line reads and resets ticks only as a whole.
TEST_F(DosCode, MainLineAccessesTicksOnlyAsOneDoubleword) {
    const unsigned long ticks = sym("ticks");
    ASSERT_NE(ticks, 0u);
    const std::set<std::string> own = {"clock_handler", "WAIT_CLOCK", "TIME_CLOCK"};
    int accesses = 0;
    for (const auto& [name, insns] : *listing) {
        if (own.count(name)) continue;
        for (const Insn& insn : insns) {
            for (unsigned long a : memory_addresses(insn)) {
                if (a < ticks || a >= ticks + 4) continue;
                accesses++;
                EXPECT_EQ(a, ticks) << name << ": " << insn.mnemonic << " " << insn.operands;
                EXPECT_TRUE(has_prefix(insn, 0x66))
                    << name << ": not 32 bits: " << insn.mnemonic << " " << insn.operands;
            }
        }
    }
    EXPECT_GE(accesses, 3) << "main's resets and the measuring loop's reads were not found";
}

// A timed loop's shape: the instructions from the starting edge to the loop, the loop itself
// without its walk over the blocks, and the way from the loop's exit test to the return.
struct LoopShape {
    std::vector<Insn> start;  // after the call of WAIT_CLOCK, up to the loop's first instruction
    std::vector<Insn> outer;  // the loop, the walk left out
    std::vector<Insn> walk;   // the walk: its own backward branch and what it closes
    std::vector<Insn> exit;   // from the exit test's target to the return
    std::string error;
};

unsigned long branch_target(const Insn& insn) {
    unsigned long t = 0;
    if (insn.mnemonic[0] != 'j' || sscanf(insn.operands.c_str(), "%lx", &t) != 1) return 0;
    return t;
}

size_t index_at(const std::vector<Insn>& insns, unsigned long address) {
    size_t i = 0;
    while (i < insns.size() && insns[i].address != address) i++;
    return i;
}

LoopShape loop_shape(const std::vector<Insn>& insns) {
    LoopShape s;
    size_t call = insns.size();
    for (size_t i = 0; i < insns.size(); i++) {
        if (insns[i].mnemonic.rfind("call", 0) == 0 &&
            insns[i].operands.find("<WAIT_CLOCK>") != std::string::npos) {
            call = i;
        }
    }
    // The outer loop's branch goes back furthest; the walk's lies inside it.
    size_t outer_branch = insns.size(), walk_branch = insns.size();
    unsigned long outer_target = ~0ul;
    for (size_t i = 0; i < insns.size(); i++) {
        const unsigned long t = branch_target(insns[i]);
        if (t == 0 || t > insns[i].address) continue;
        if (t < outer_target) {
            walk_branch = outer_branch;
            outer_branch = i;
            outer_target = t;
        } else {
            walk_branch = i;
        }
    }
    if (call == insns.size() || outer_branch == insns.size() || walk_branch == insns.size()) {
        s.error = "no call of WAIT_CLOCK, or not two loops";
        return s;
    }
    const size_t top = index_at(insns, outer_target);
    const size_t walk_top = index_at(insns, branch_target(insns[walk_branch]));
    s.start.assign(insns.begin() + (long)call + 1, insns.begin() + (long)top);
    for (size_t i = top; i <= outer_branch; i++) {
        (i >= walk_top && i <= walk_branch ? s.walk : s.outer).push_back(insns[i]);
    }
    // The exit test: the loop's forward branch past its own end.
    for (const Insn& insn : s.outer) {
        const unsigned long t = branch_target(insn);
        if (t > insns[outer_branch].address) {
            for (size_t i = index_at(insns, t); i < insns.size(); i++) s.exit.push_back(insns[i]);
            break;
        }
    }
    if (s.exit.empty()) s.error = "no exit test";
    return s;
}

std::vector<std::string> mnemonics(const std::vector<Insn>& insns) {
    std::vector<std::string> out;
    for (const Insn& insn : insns) out.push_back(insn.mnemonic);
    return out;
}

// The measuring loop ends at its iteration limit at no cost in the emulators' one cycle per
// instruction: per iteration its bookkeeping is the overhead loop's and the tick read, the
// limit rides on the count's own increment, and its start and its end take no instruction more
// than a bare count did (the finishing count and the count's start; the count's move and the
// restores). Any instruction more shifts every DOSBox figure in its last digits.
TEST_F(DosCode, MeasuringLoopPaysNothingForItsIterationLimit) {
    auto routine_named = [](const std::string& prefix) {
        for (const auto& [name, insns] : *listing) {
            if (name.rfind(prefix, 0) == 0) return routine(name);
        }
        return std::vector<Insn>();
    };
    const LoopShape run = loop_shape(routine_named("_Z13mem_run_ticks"));
    const LoopShape times = loop_shape(routine_named("_Z13mem_run_times"));
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(times.error, "");

    EXPECT_EQ(mnemonics(run.walk), mnemonics(times.walk)) << "one walk for both loops";
    ASSERT_EQ(run.outer.size(), times.outer.size() + 1);
    const Insn& read = run.outer.front();
    EXPECT_EQ(memory_addresses(read), std::vector<unsigned long>{sym("ticks")})
        << "the loop starts with its tick read: " << read.mnemonic << " " << read.operands;
    const Insn& count = run.outer[run.outer.size() - 2];
    const std::vector<unsigned char> inc = opcode(count);
    EXPECT_TRUE(has_prefix(count, 0x66) && inc.size() == 1 && (inc[0] & 0xF8) == 0x40)
        << "a 32-bit inc of the count: " << count.mnemonic << " " << count.operands;
    EXPECT_EQ(run.outer.back().mnemonic, "jne") << "the limit at 0 ends the loop";

    EXPECT_EQ(run.start.size(), 3u) << "read ticks, add ticks_to_run, start the count";
    ASSERT_GE(run.exit.size(), 2u);
    EXPECT_EQ(run.exit.back().bytes, (std::vector<unsigned char>{0x66, 0xC3}));
    for (size_t i = 1; i + 1 < run.exit.size(); i++) {
        EXPECT_TRUE(run.exit[i].mnemonic == "pop" || run.exit[i].mnemonic == "add")
            << "only the restores after the count: " << run.exit[i].mnemonic;
    }
}

// 0F opcodes a 386 has; every other one (cmov, bswap, cpuid, rdtsc, xadd, cmpxchg, wbinvd,
// multi-byte nop, ud2, MMX/SSE) came later.
bool is_386_0f(unsigned char second, unsigned char modrm) {
    if (second == 0x01) return ((modrm >> 3) & 7) != 7;  // 0F 01 /7 is the 486's invlpg
    static const std::set<unsigned char> known = {
        0x00, 0x02, 0x03, 0x06, 0x20, 0x21, 0x22, 0x23, 0x24, 0x26, 0xA0,
        0xA1, 0xA3, 0xA4, 0xA5, 0xA8, 0xA9, 0xAB, 0xAC, 0xAD, 0xAF, 0xB2,
        0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};
    return known.count(second) || (second >= 0x80 && second <= 0x9F);  // jcc, setcc
}

void expect_386_only(const Listing& code_listing, const char* what) {
    static const std::regex later(
        "^(cmov|fcmov|fcomi|fucomi|fisttp|bswap|cpuid|rdtsc|rdmsr|wrmsr|xadd|cmpxchg|invlpg|"
        "wbinvd|invd|ud2|nop[wl]|endbr|sysenter|popcnt|lzcnt|tzcnt|movbe|prefetch|[lms]fence|"
        "clflush|emms)");
    size_t count = 0;
    for (const auto& [name, insns] : code_listing) {
        for (const Insn& insn : insns) {
            count++;
            const std::vector<unsigned char> op = opcode(insn);
            EXPECT_FALSE(std::regex_search(insn.mnemonic, later))
                << what << " " << name << ": " << insn.mnemonic << " " << insn.operands;
            EXPECT_EQ(insn.operands.find("%mm"), std::string::npos)
                << what << " " << name << ": " << insn.mnemonic << " " << insn.operands;
            EXPECT_EQ(insn.operands.find("%xmm"), std::string::npos)
                << what << " " << name << ": " << insn.mnemonic << " " << insn.operands;
            if (op.size() >= 2 && op[0] == 0x0F) {
                EXPECT_TRUE(is_386_0f(op[1], op.size() >= 3 ? op[2] : 0))
                    << what << " " << name << ": " << insn.mnemonic << " " << insn.operands;
            }
        }
    }
    EXPECT_GT(count, 100u) << what << ": no code disassembled";
}

TEST_F(DosCode, NoInstructionLaterThanThe386) {
    expect_386_only(*listing, "KESTREL.COM");
    // The helpers join the program only when called for; they must be fit for it all the same.
    expect_386_only(disassemble(KESTREL_DOS_HELPERS), "helpers");
}

// The program must run the same on a 386SX or 486SX without a coprocessor: with none there,
// an x87 instruction does nothing at all, and a wait for one may hang. So not one escape opcode
// (D8-DF) or fwait (9B) anywhere, also not in the helpers.
void expect_no_x87(const Listing& code_listing, const char* what) {
    size_t count = 0;
    for (const auto& [name, insns] : code_listing) {
        for (const Insn& insn : insns) {
            count++;
            const std::vector<unsigned char> op = opcode(insn);
            ASSERT_FALSE(op.empty());
            EXPECT_FALSE((op[0] >= 0xD8 && op[0] <= 0xDF) || op[0] == 0x9B)
                << what << " " << name << ": " << insn.mnemonic << " " << insn.operands;
        }
    }
    EXPECT_GT(count, 100u) << what << ": no code disassembled";
}

TEST_F(DosCode, NoCoprocessorInstruction) {
    expect_no_x87(*listing, "KESTREL.COM");
    expect_no_x87(disassemble(KESTREL_DOS_HELPERS), "helpers");
}

// The processor check runs before anything else, on whatever processor there is: up to
// processor_ok, no prefix and no opcode the 8086 lacks (0F, 60-6F with the 386's operand and
// address size prefixes and FS/GS, C0/C1 and C8/C9 of the 186, and the undefined D6 and F1).
TEST_F(DosCode, ProcessorCheckUsesOnly8086Instructions) {
    ASSERT_EQ(sym("_start"), 0x100u);
    ASSERT_GT(sym("processor_ok"), sym("_start"));
    const std::vector<Insn>& check = code("_start");
    ASSERT_FALSE(check.empty());
    EXPECT_EQ(check.back().address + check.back().bytes.size(), sym("processor_ok"))
        << "the listing of _start must end where processor_ok begins";
    int flags_reads = 0;
    for (const Insn& insn : check) {
        const unsigned char op = insn.bytes[0];
        const bool later = op == 0x0F || (op >= 0x60 && op <= 0x6F) || op == 0xC0 || op == 0xC1 ||
                           op == 0xC8 || op == 0xC9 || op == 0xD6 || op == 0xF1;
        EXPECT_FALSE(later) << insn.mnemonic << " " << insn.operands;
        if (op == 0x9C) flags_reads++;
    }
    EXPECT_EQ(flags_reads, 3) << "the flags as found, then one read after each of the two tests";
}

TEST_F(DosCode, NoPositionIndependentCode) {
    for (const auto& [name, address] : *syms) {
        EXPECT_EQ(name.find("get_pc_thunk"), std::string::npos) << name;
        EXPECT_EQ(name.find("_GLOBAL_OFFSET_TABLE_"), std::string::npos) << name;
    }
    // A call to the next instruction is the other way to read EIP.
    for (const auto& [name, insns] : *listing) {
        for (size_t i = 0; i + 1 < insns.size(); i++) {
            const std::vector<unsigned char> op = opcode(insns[i]);
            unsigned long target = 0;
            if (op[0] == 0xE8 && sscanf(insns[i].operands.c_str(), "%lx", &target) == 1) {
                EXPECT_NE(target, insns[i + 1].address) << name << " reads its own address";
            }
        }
    }
    const std::string sections = run(std::string(KESTREL_OBJDUMP) + " -h '" KESTREL_DOS_ELF "'");
    EXPECT_EQ(sections.find(".got"), std::string::npos);
    EXPECT_EQ(sections.find(".plt"), std::string::npos);
}

}  // namespace
