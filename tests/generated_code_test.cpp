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

// The 256 instructions of a body: on x86-64 after "push %rbx; mov %rdi,%rbx", before
// "pop %rbx; ret"; on AArch64 before the ret.
std::vector<Insn> body_of(const char* name) {
    const std::vector<Insn> insns = routine(name);
    const size_t head = is_x86_64() ? 2 : 0, tail = is_x86_64() ? 2 : 1;
    if (insns.size() < head + tail) return {};
    return std::vector<Insn>(insns.begin() + head, insns.end() - tail);
}

TEST(GeneratedCode, EachBodyIs256InstructionsOfOneLengthAtAscendingOffsets) {
    ASSERT_FALSE(program().empty()) << "no disassembly of " << KESTREL_PROGRAM;
    struct Body {
        const char* name;
        unsigned opcode;  // x86-64: the opcode byte; AArch64: the word with offset and registers 0
    } bodies_x86[] = {{"block_load", 0x8B}, {"block_store", 0x89}, {"block_lea", 0x8D}},
      bodies_a64[] = {
          {"block_load", 0xB9400001}, {"block_store", 0xB9000001}, {"block_lea", 0x11000001}};
    for (const Body& b : is_x86_64() ? bodies_x86 : bodies_a64) {
        const std::vector<Insn> body = body_of(b.name);
        ASSERT_EQ(body.size(), 256u) << b.name;
        for (size_t i = 0; i < body.size(); i++) {
            const Insn& insn = body[i];
            const uint32_t offset = 4 * (uint32_t)i;
            if (is_x86_64()) {
                // opcode, ModRM 0x83 (base rbx + disp32, register eax), the 32-bit displacement
                ASSERT_EQ(insn.bytes.size(), 6u) << b.name << " #" << i;
                EXPECT_EQ(insn.bytes[0], b.opcode) << b.name << " #" << i;
                EXPECT_EQ(insn.bytes[1], 0x83) << b.name << " #" << i;
                EXPECT_EQ(le32(insn.bytes, 2), offset) << b.name << " #" << i;
            } else {
                ASSERT_EQ(insn.bytes.size(), 4u) << b.name << " #" << i;
                const uint32_t word = le32(insn.bytes, 0);
                // ldr/str scale their 12-bit offset by 4; add takes it as it stands
                const uint32_t field = (b.opcode >> 24) == 0x11 ? offset : offset / 4;
                EXPECT_EQ(word, b.opcode | (field << 10)) << b.name << " #" << i;
            }
            if (i > 0) {
                EXPECT_EQ(insn.address, body[i - 1].address + body[i - 1].bytes.size());
            }
        }
    }
}

TEST(GeneratedCode, BodiesEnterAndLeaveTheirBlocksAlike) {
    // The empty body is exactly the others' entry and exit, with nothing between.
    const std::vector<Insn> empty = routine("block_empty");
    for (const char* name : {"block_load", "block_store", "block_lea"}) {
        const std::vector<Insn> full = routine(name);
        ASSERT_EQ(full.size(), empty.size() + 256) << name;
        const size_t head = is_x86_64() ? 2 : 0;
        for (size_t i = 0; i < empty.size(); i++) {
            const Insn& a = empty[i];
            const Insn& b = i < head ? full[i] : full[i + 256];
            EXPECT_EQ(a.bytes, b.bytes) << name << " instruction " << i;
        }
    }
}

// A branch's target as objdump prints it ("1234 <TIME_CLOCK+0x10>"); 0 for anything else.
unsigned long branch_target(const Insn& insn) {
    try {
        return std::stoul(insn.operands, nullptr, 16);
    } catch (...) {
        return 0;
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
