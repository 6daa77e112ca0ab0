// The built program's machine code: the block bodies, the polling loops and the main line's
// reads of the tick count, read back from its disassembly.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "disasm.h"

namespace {

const std::map<std::string, std::vector<Insn>>& program() {
    static const auto code = disassemble(KESTREL_OBJDUMP, KESTREL_PROGRAM);
    return code;
}

const std::vector<Insn>& function(const char* name) {
    static const std::vector<Insn> none;
    auto it = program().find(name);
    return it == program().end() ? none : it->second;
}

uint32_t le32(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}

bool is_x86_64() { return std::string(KESTREL_ARCH) == "x86_64"; }

// A routine up to its last ret, without the padding that aligns the next one.
std::vector<Insn> routine(const char* name) {
    std::vector<Insn> insns = function(name);
    while (!insns.empty() && insns.back().mnemonic.rfind("ret", 0) != 0) insns.pop_back();
    return insns;
}

// A branch's target as objdump prints it ("1234 <TIME_CLOCK+0x10>"); 0 for anything else.
unsigned long branch_target(const Insn& insn) {
    try {
        return std::stoul(insn.operands, nullptr, 16);
    } catch (...) {
        return 0;
    }
}

// A walk over the area: the test of the block count with its early return (head), the loop
// (the body, then the advance, the count and the branch back: tail), the return. On x86-64
// "test; jg; ret" and "add; dec; jne; ret", on AArch64 "cmp; b.gt; ret" and "add; subs; b.ne;
// ret".
struct Walk {
    std::vector<Insn> head, body, tail;
};
constexpr size_t kHead = 3, kTail = 4;

Walk walk_of(const char* name) {
    const std::vector<Insn> insns = routine(name);
    Walk w;
    if (insns.size() < kHead + kTail) return w;
    w.head.assign(insns.begin(), insns.begin() + kHead);
    w.body.assign(insns.begin() + kHead, insns.end() - kTail);
    w.tail.assign(insns.end() - kTail, insns.end());
    return w;
}

// Where the loop starts: the body's first instruction, or the advance around an empty body.
unsigned long loop_top(const Walk& w) {
    return w.body.empty() ? w.tail[0].address : w.body[0].address;
}

const char* const kFullWalks[] = {"walk_load", "walk_store", "walk_lea"};

TEST(GeneratedCode, EachBodyIs256InstructionsOfOneLengthAtAscendingOffsets) {
    ASSERT_FALSE(program().empty()) << "no disassembly of " << KESTREL_PROGRAM;
    // x86-64: the opcode byte; AArch64: the word with the offset 0 (w2 from or at x0)
    const unsigned opcodes_x86[] = {0x8B, 0x89, 0x8D};
    const unsigned opcodes_a64[] = {0xB9400002, 0xB9000002, 0x11000002};
    for (size_t k = 0; k < 3; k++) {
        const char* name = kFullWalks[k];
        const unsigned opcode = is_x86_64() ? opcodes_x86[k] : opcodes_a64[k];
        const std::vector<Insn> body = walk_of(name).body;
        ASSERT_EQ(body.size(), 256u) << name;
        for (size_t i = 0; i < body.size(); i++) {
            const Insn& insn = body[i];
            const uint32_t offset = 4 * (uint32_t)i;
            if (is_x86_64()) {
                // opcode, ModRM 0x87 (base rdi + disp32, register eax), the 32-bit displacement
                ASSERT_EQ(insn.bytes.size(), 6u) << name << " #" << i;
                EXPECT_EQ(insn.bytes[0], opcode) << name << " #" << i;
                EXPECT_EQ(insn.bytes[1], 0x87) << name << " #" << i;
                EXPECT_EQ(le32(insn.bytes, 2), offset) << name << " #" << i;
            } else {
                ASSERT_EQ(insn.bytes.size(), 4u) << name << " #" << i;
                const uint32_t word = le32(insn.bytes, 0);
                // ldr/str scale their 12-bit offset by 4; add takes it as it stands
                const uint32_t field = (opcode >> 24) == 0x11 ? offset : offset / 4;
                EXPECT_EQ(word, opcode | (field << 10)) << name << " #" << i;
            }
            if (i > 0) {
                EXPECT_EQ(insn.address, body[i - 1].address + body[i - 1].bytes.size());
            }
        }
    }
}

bool is_branch(const Insn& insn) {
    return insn.mnemonic[0] == 'j' || insn.mnemonic.rfind("b.", 0) == 0;
}

// The three loops (and the read and write ones among them) run the same instructions around
// their bodies: the empty walk's, byte for byte but for the branches' distances, which must
// lead to the same places, the loop starting at the same offset within a cache line.
TEST(GeneratedCode, AllWalksAreTheSameLoopApartFromTheBody) {
    const Walk empty = walk_of("walk_empty");
    ASSERT_EQ(empty.head.size(), kHead);
    EXPECT_TRUE(empty.body.empty()) << empty.body.size() << " instructions in the empty body";
    for (const char* name : kFullWalks) {
        SCOPED_TRACE(name);
        const Walk full = walk_of(name);
        ASSERT_EQ(full.head.size(), kHead);
        EXPECT_EQ(loop_top(full) % 64, loop_top(empty) % 64);
        for (size_t part = 0; part < 2; part++) {
            const std::vector<Insn>& a = part == 0 ? empty.head : empty.tail;
            const std::vector<Insn>& b = part == 0 ? full.head : full.tail;
            for (size_t i = 0; i < a.size(); i++) {
                SCOPED_TRACE(a[i].mnemonic + " " + a[i].operands);
                EXPECT_EQ(a[i].mnemonic, b[i].mnemonic);
                ASSERT_EQ(a[i].bytes.size(), b[i].bytes.size());
                if (!is_branch(a[i])) {
                    EXPECT_EQ(a[i].bytes, b[i].bytes);
                    continue;
                }
                // Past the early return into the loop, and from its end back to its top.
                EXPECT_EQ(branch_target(a[i]), loop_top(empty));
                EXPECT_EQ(branch_target(b[i]), loop_top(full));
            }
        }
    }
}

// The loop of a polling routine: from the target of its backward branch to that branch.
std::vector<Insn> backward_loop(const std::vector<Insn>& insns) {
    for (size_t i = 0; i < insns.size(); i++) {
        const unsigned long target = branch_target(insns[i]);
        if (insns[i].mnemonic[0] != 'j' && insns[i].mnemonic.rfind("b.", 0) != 0) continue;
        if (target == 0 || target > insns[i].address) continue;
        for (size_t j = 0; j <= i; j++) {
            if (insns[j].address == target)
                return std::vector<Insn>(insns.begin() + j, insns.begin() + i + 1);
        }
    }
    return {};
}

TEST(GeneratedCode, PollsReadTheLowHalfFromMemoryEveryPass) {
    const std::vector<Insn> wait = backward_loop(function("WAIT_CLOCK"));
    const std::vector<Insn> time = backward_loop(function("TIME_CLOCK"));
    if (is_x86_64()) {
        // One 16-bit compare of ticks in memory and one branch; TIME_CLOCK adds the increment
        // of its counter, which stays in eax.
        ASSERT_EQ(wait.size(), 2u);
        EXPECT_EQ(wait[0].mnemonic, "cmp");
        EXPECT_NE(wait[0].operands.find(",%ax"), std::string::npos) << wait[0].operands;
        EXPECT_NE(wait[0].operands.find("<ticks>"), std::string::npos) << wait[0].operands;
        EXPECT_EQ(wait[1].mnemonic, "je");

        ASSERT_EQ(time.size(), 3u);
        EXPECT_EQ(time[0].mnemonic, "inc");
        EXPECT_EQ(time[0].operands, "%eax");
        EXPECT_EQ(time[1].mnemonic, "cmp");
        EXPECT_NE(time[1].operands.find(",%dx"), std::string::npos) << time[1].operands;
        EXPECT_NE(time[1].operands.find("<ticks>"), std::string::npos) << time[1].operands;
        EXPECT_EQ(time[2].mnemonic, "je");
    } else {
        // A halfword load of ticks (its address in x1), the compare and the branch; TIME_CLOCK
        // adds the increment of its counter, which stays in w0.
        ASSERT_EQ(wait.size(), 3u);
        EXPECT_EQ(wait[0].mnemonic, "ldrh");
        EXPECT_NE(wait[0].operands.find("[x1]"), std::string::npos) << wait[0].operands;
        EXPECT_EQ(wait[1].mnemonic, "cmp");
        EXPECT_EQ(wait[2].mnemonic, "b.eq");

        ASSERT_EQ(time.size(), 4u);
        EXPECT_EQ(time[0].mnemonic, "add");
        EXPECT_EQ(time[0].operands.rfind("w0, w0, #0x1", 0), 0u) << time[0].operands;
        EXPECT_EQ(time[1].mnemonic, "ldrh");
        EXPECT_NE(time[1].operands.find("[x1]"), std::string::npos) << time[1].operands;
        EXPECT_EQ(time[2].mnemonic, "cmp");
        EXPECT_EQ(time[3].mnemonic, "b.eq");
    }
}

TEST(GeneratedCode, MainLineTouchesTheWholeTickCountInSingle32BitAccesses) {
    if (!is_x86_64()) GTEST_SKIP() << "symbolised operands are checked on x86-64";
#ifdef KESTREL_SANITIZED
    GTEST_SKIP() << "the sanitizers reach memory through computed addresses";
#endif
    int seen = 0;
    for (const auto& [name, insns] : program()) {
        if (name == "WAIT_CLOCK" || name == "TIME_CLOCK" || name == "clock_handler") continue;
        for (const Insn& insn : insns) {
            if (insn.operands.find("<ticks") == std::string::npos) continue;
            seen++;
            const bool word32 =
                insn.mnemonic == "movl" ||
                (insn.mnemonic == "mov" && insn.operands.find("%e") != std::string::npos) ||
                (insn.mnemonic == "mov" &&
                 std::regex_search(insn.operands, std::regex("%r[0-9]+d")));
            EXPECT_TRUE(word32) << name << ": " << insn.mnemonic << " " << insn.operands;
            EXPECT_EQ(insn.operands.find("<ticks+"), std::string::npos) << name << ": a half of it";
        }
    }
    EXPECT_GE(seen, 4) << "the resets and reads of calibration and of the loops";
}

}  // namespace
