// The generated code of the DOS tools that run after a program, and of the fixtures the tests run
// on emulated 8086s: nothing in it may be later than the 8086, or the checker would report
// nonsense (or hang) on exactly the machines where a program's processor check is tested.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "disasm.h"

namespace {

// Prefixes the 8086 knows: segment overrides, lock, the two repeats.
bool is_8086_prefix(unsigned char b) {
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0xF0 || b == 0xF2 || b == 0xF3;
}

// One-byte opcodes of the 8086, as an allow-list: anything a later processor added falls out,
// whatever its form. Left out on purpose, beside the gaps the 8086 really has (0F, 60-6F, C0,
// C1, C8, C9, D6, F1): the x87 escapes D8-DF, since these tools must run where no coprocessor is.
bool is_8086_opcode(unsigned char op) {
    if (op == 0x0F) return false;  // 186+: pop cs on the 8086, two-byte opcodes later
    if (op <= 0x5F) return true;   // ALU forms, inc/dec/push/pop of registers
    if (op <= 0x6F) return false;  // pusha, bound, fs/gs, 66/67, push imm, imul imm, ins/outs
    if (op <= 0xBF) return true;   // jcc, group 1, mov, xchg, string ops, mov imm
    if (op == 0xC0 || op == 0xC1) return false;  // shift/rotate by an immediate
    if (op == 0xC8 || op == 0xC9) return false;  // enter, leave
    if (op <= 0xCF) return true;                 // ret, les/lds, mov imm to r/m, retf, int, iret
    if (op <= 0xD5) return true;                 // shift by 1 or CL, aam, aad
    if (op == 0xD7) return true;                 // xlat
    if (op <= 0xDF) return false;                // salc (D6), the x87 escapes
    if (op == 0xF1) return false;                // undefined on the 8086
    return true;  // loop, in/out, call/jmp, hlt, group 3, flags, group 4/5
}

// symbol -> the instructions of the file later than the 8086, as objdump prints them.
std::map<std::string, std::vector<std::string>> later_than_8086(const std::string& file,
                                                                std::size_t* instructions) {
    std::map<std::string, std::vector<std::string>> found;
    *instructions = 0;
    for (const auto& [symbol, insns] : disassemble(KESTREL_OBJDUMP, file, "-m i8086")) {
        for (const Insn& insn : insns) {
            ++*instructions;
            std::size_t i = 0;
            while (i < insn.bytes.size() && is_8086_prefix(insn.bytes[i])) ++i;
            // objdump shows an encoding it cannot decode as "(bad)"; a lone prefix counts too.
            if (insn.mnemonic == "(bad)" || i == insn.bytes.size() ||
                !is_8086_opcode(insn.bytes[i]))
                found[symbol].push_back(insn.mnemonic + " " + insn.operands);
        }
    }
    return found;
}

std::string listed(const std::map<std::string, std::vector<std::string>>& found) {
    std::string text;
    for (const auto& [symbol, lines] : found) {
        for (const std::string& line : lines) text += symbol + ": " + line + "\n";
    }
    return text;
}

std::string tool(const char* name) { return std::string(KESTREL_DOS_TOOLS_DIR) + "/" + name; }
std::string fixture(const char* name) { return std::string(KESTREL_DOS_FIXTURES_DIR) + "/" + name; }

TEST(ToolCode, ToolsAndTheFixturesRunOnAn8086UseOnly8086Instructions) {
    const std::vector<std::string> files = {
        tool("CHKCLOCK.elf"),    tool("KEYSTUF.elf"),    tool("SCRDUMP.elf"),
        fixture("EXITCODE.elf"), fixture("WAITKEY.elf"), fixture("HANDLES.elf"),
        fixture("READKEYS.elf"),
    };
    for (const std::string& elf : files) {
        SCOPED_TRACE(elf);
        std::size_t instructions = 0;
        EXPECT_EQ(listed(later_than_8086(elf, &instructions)), "");
        EXPECT_GT(instructions, 20u) << "no code read: is the file there?";
    }
}

// A fixture with one later instruction per symbol, in each form the scan has to catch: every
// one must be reported, and nothing else.
TEST(ToolCode, ScanReportsEachLaterInstructionForm) {
    std::size_t instructions = 0;
    const auto found = later_than_8086(KESTREL_LATER_OBJECT, &instructions);
    const char* const symbols[] = {
        "later_push_imm", "later_shift_imm", "later_rotate_imm", "later_imul_imm",
        "later_pusha",    "later_popa",      "later_enter",      "later_leave",
        "later_bound",    "later_insb",      "later_outsw",      "later_data32",
        "later_addr32",   "later_two_byte",  "later_fs",         "later_x87",
    };
    for (const char* symbol : symbols) {
        const auto it = found.find(symbol);
        EXPECT_TRUE(it != found.end() && it->second.size() == 1u)
            << symbol << " not reported exactly once:\n"
            << listed(found);
    }
    EXPECT_EQ(found.size(), std::size(symbols)) << listed(found);
    EXPECT_EQ(instructions, std::size(symbols));
}

}  // namespace
