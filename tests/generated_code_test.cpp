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

// The walks of this processor, by width: at every width a load, a store and an empty walk, at
// 32 and 64 bits also the lea twins. Each walk's trip covers 512 accesses.
struct WidthWalks {
    unsigned bits;
    bool twins;
};
std::vector<WidthWalks> widths() {
    if (is_x86_64()) return {{32, true}, {64, true}, {128, false}, {256, false}, {512, false}};
    return {{32, true}, {64, true}, {128, false}};
}
constexpr unsigned kTripAccesses = 512;

std::string walk_name(unsigned bits, const char* loop) {
    return "walk" + std::to_string(bits) + "_" + loop;
}

// The number after the first '$' (x86-64) or '#' (AArch64) of an operand list: an immediate.
unsigned long immediate(const Insn& insn) {
    const size_t at = insn.operands.find_first_of("$#");
    return at == std::string::npos ? 0 : std::stoul(insn.operands.substr(at + 1), nullptr, 0);
}

// The address an instruction names after its immediate or displacement: a branch's target, or
// where a rip-relative lea ("# 6200 <...>") or an adr ("x5, 1140 <...>") points.
unsigned long named_address(const Insn& insn) {
    const std::string& ops = insn.operands;
    size_t at = ops.find("# ");
    if (at != std::string::npos) return std::stoul(ops.substr(at + 2), nullptr, 16);
    const size_t end = ops.find(" <");
    if (end == std::string::npos) return 0;
    const size_t first = ops.rfind(' ', end - 1);
    return std::stoul(ops.substr(first == std::string::npos ? 0 : first + 1), nullptr, 16);
}

bool is_branch(const Insn& insn) {
    return insn.mnemonic[0] == 'j' || insn.mnemonic.rfind("b.", 0) == 0;
}

// A walk over the area: the head (the test of the block count with its early return, then the
// entry into the first trip, ending in an indirect jump), padding up to the loop's top, the loop
// (the body, then the advance, the count and the branch back: the tail) and the return.
struct Walk {
    std::vector<Insn> head, body, tail;
    unsigned long top = 0;  // the loop's first instruction
    unsigned long ret = 0;  // the return, where the early branch leads
};

Walk walk_of(const std::string& name) {
    const std::vector<Insn> insns = routine(name.c_str());
    Walk w;
    size_t jump = 0;
    while (jump < insns.size() && insns[jump].mnemonic != "jmp" && insns[jump].mnemonic != "br")
        jump++;
    size_t back = insns.size();
    while (back > 0 && !is_branch(insns[back - 1])) back--;
    if (jump >= insns.size() || back < 3 || back - 3 <= jump) return w;
    const size_t advance = back - 3;  // the advance and the count before the branch back
    w.top = named_address(insns[back - 1]);
    w.ret = insns.back().address;
    w.head.assign(insns.begin(), insns.begin() + (long)jump + 1);
    for (size_t i = jump + 1; i < advance; i++) {
        if (insns[i].address >= w.top) w.body.push_back(insns[i]);
    }
    w.tail.assign(insns.begin() + (long)advance, insns.end());
    return w;
}

// The head's instruction that loads the code of one block, skipped per block at the entry:
// x86-64 "mov $code,%edx", AArch64 "mov x4, #code".
const Insn* block_code_insn(const Walk& w) {
    for (const Insn& insn : w.head) {
        if (insn.mnemonic == "mov" && (insn.operands.find(",%edx") != std::string::npos ||
                                       insn.operands.rfind("x4, #", 0) == 0))
            return &insn;
    }
    return nullptr;
}

// One body's instructions as they must be encoded: all of one length, the same bytes but for the
// offset, which rises by the access's bytes from 0.
struct BodyForm {
    unsigned bits;
    const char* loop;
    std::vector<unsigned char> x86_prefix;  // the bytes before the 32-bit displacement
    uint32_t a64_word;                      // the word with offset 0
    uint32_t a64_scale;                     // what the word's 12-bit offset field counts
};

const BodyForm kBodyForms[] = {
    // x86-64: ModRM 0x87 (base rdi + disp32, register 0: eax, rax, xmm0, ymm0 or zmm0);
    // aligned moves only (movdqa, vmovdqa, vmovdqa64), never their unaligned forms.
    {32, "load", {0x8B, 0x87}, 0xB9400002, 4},
    {32, "store", {0x89, 0x87}, 0xB9000002, 4},
    {32, "lea", {0x8D, 0x87}, 0x11000002, 1},
    {64, "load", {0x48, 0x8B, 0x87}, 0xF9400002, 8},
    {64, "store", {0x48, 0x89, 0x87}, 0xF9000002, 8},
    {64, "lea", {0x48, 0x8D, 0x87}, 0x91000002, 1},
    {128, "load", {0x66, 0x0F, 0x6F, 0x87}, 0x3DC00000, 16},
    {128, "store", {0x66, 0x0F, 0x7F, 0x87}, 0x3D800000, 16},
    {256, "load", {0xC5, 0xFD, 0x6F, 0x87}, 0, 0},
    {256, "store", {0xC5, 0xFD, 0x7F, 0x87}, 0, 0},
    {512, "load", {0x62, 0xF1, 0xFD, 0x48, 0x6F, 0x87}, 0, 0},
    {512, "store", {0x62, 0xF1, 0xFD, 0x48, 0x7F, 0x87}, 0, 0},
};

TEST(GeneratedCode, EachBodyIsOneTripOfOneLengthAtAscendingOffsets) {
    ASSERT_FALSE(program().empty()) << "no disassembly of " << KESTREL_PROGRAM;
    int checked = 0;
    for (const BodyForm& form : kBodyForms) {
        const WidthWalks* width = nullptr;
        const std::vector<WidthWalks> all = widths();
        for (const WidthWalks& w : all) {
            if (w.bits == form.bits) width = &w;
        }
        if (width == nullptr) continue;  // a width of the other processor
        const std::string name = walk_name(form.bits, form.loop);
        SCOPED_TRACE(name);
        const std::vector<Insn> body = walk_of(name).body;
        ASSERT_EQ(body.size(), kTripAccesses);
        const uint32_t step = form.bits / 8;
        for (size_t i = 0; i < body.size(); i++) {
            const Insn& insn = body[i];
            const uint32_t offset = step * (uint32_t)i;
            if (is_x86_64()) {
                ASSERT_EQ(insn.bytes.size(), form.x86_prefix.size() + 4) << "#" << i;
                const std::vector<unsigned char> prefix(insn.bytes.begin(), insn.bytes.end() - 4);
                EXPECT_EQ(prefix, form.x86_prefix) << "#" << i;
                EXPECT_EQ(le32(insn.bytes, prefix.size()), offset) << "#" << i;
            } else {
                ASSERT_EQ(insn.bytes.size(), 4u) << "#" << i;
                EXPECT_EQ(le32(insn.bytes, 0), form.a64_word | (offset / form.a64_scale) << 10)
                    << "#" << i;
            }
            if (i > 0) {
                EXPECT_EQ(insn.address, body[i - 1].address + body[i - 1].bytes.size());
            }
        }
        checked++;
    }
    EXPECT_EQ(checked, is_x86_64() ? 12 : 8);
}

// The loops of a width run the same instructions around their bodies: the empty walk's, byte for
// byte but for the branches and addresses, which must lead to the same places, and the code of
// one block, which must be the body's. The trip's blocks, advance and count agree with the body.
TEST(GeneratedCode, EachWidthsWalksAreTheSameLoopApartFromTheBody) {
    for (const WidthWalks& width : widths()) {
        const Walk empty = walk_of(walk_name(width.bits, "empty"));
        SCOPED_TRACE(walk_name(width.bits, "empty"));
        ASSERT_FALSE(empty.head.empty());
        EXPECT_TRUE(empty.body.empty()) << empty.body.size() << " instructions in the empty body";
        EXPECT_EQ(empty.top % 64, 0u) << "the loop starts a cache line";
        const unsigned trip = kTripAccesses * (width.bits / 8) / 1024;
        // The trip in the head (the blocks of a turn less one, as a mask), and in the tail.
        const Insn* mask = nullptr;
        for (const Insn& insn : empty.head) {
            if (insn.mnemonic == "and") mask = &insn;
        }
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(immediate(*mask), trip - 1);
        const Insn& advance = empty.tail[0];
        const Insn& count = empty.tail[1];
        EXPECT_EQ(count.mnemonic, is_x86_64() ? "sub" : "subs");
        EXPECT_EQ(immediate(count), trip);
        if (is_x86_64()) {
            EXPECT_EQ(immediate(advance), trip * 1024u);
            EXPECT_NE(advance.operands.find(",%rdi"), std::string::npos) << advance.operands;
        } else {
            const Insn* stride = nullptr;
            for (const Insn& insn : empty.head) {
                if (insn.operands.rfind("x6, #", 0) == 0) stride = &insn;
            }
            ASSERT_NE(stride, nullptr);
            EXPECT_EQ(immediate(*stride), trip * 1024u);
        }
        // The vector widths leave their registers' upper halves clean.
        const bool vzeroupper = is_x86_64() && width.bits >= 256;
        EXPECT_EQ(empty.tail[empty.tail.size() - 2].mnemonic == "vzeroupper", vzeroupper);

        std::vector<const char*> loops = {"load", "store"};
        if (width.twins) loops.push_back("lea");
        for (const char* loop : loops) {
            const std::string name = walk_name(width.bits, loop);
            SCOPED_TRACE(name);
            const Walk full = walk_of(name);
            ASSERT_EQ(full.head.size(), empty.head.size());
            ASSERT_EQ(full.tail.size(), empty.tail.size());
            EXPECT_EQ(full.top % 64, 0u);
            const Insn* code = block_code_insn(full);
            ASSERT_NE(code, nullptr);
            ASSERT_FALSE(full.body.empty());
            const unsigned long body_bytes = full.tail[0].address - full.body[0].address;
            EXPECT_EQ(immediate(*code) * trip, body_bytes) << "the code of one block";
            EXPECT_EQ(immediate(*block_code_insn(empty)), 0u);
            for (size_t part = 0; part < 2; part++) {
                const std::vector<Insn>& a = part == 0 ? empty.head : empty.tail;
                const std::vector<Insn>& b = part == 0 ? full.head : full.tail;
                for (size_t i = 0; i < a.size(); i++) {
                    SCOPED_TRACE(a[i].mnemonic + " " + a[i].operands);
                    EXPECT_EQ(a[i].mnemonic, b[i].mnemonic);
                    ASSERT_EQ(a[i].bytes.size(), b[i].bytes.size());
                    const unsigned long to_a = named_address(a[i]), to_b = named_address(b[i]);
                    if (&a[i] == block_code_insn(empty)) continue;  // held to the body above
                    if (to_a == 0) {  // no place named: an indirect jump, say
                        EXPECT_EQ(a[i].bytes, b[i].bytes);
                        continue;
                    }
                    // The early return, the entry's base (the loop's top), the branch back.
                    const bool to_ret = to_a == empty.ret;
                    EXPECT_TRUE(to_ret || to_a == empty.top) << std::hex << to_a;
                    EXPECT_EQ(to_b, to_ret ? full.ret : full.top) << std::hex << to_b;
                }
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
