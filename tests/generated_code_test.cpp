// The built program's machine code: the block bodies, the polling loops and the main line's
// reads of the tick count, read back from its disassembly.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "disasm.h"
#if defined(__x86_64__)
#include <unistd.h>

#include "walk_writer.h"
#endif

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
// 32 and 64 bits also the lea twins. As built, an x86-64 walk's line is one block; an AArch64
// walk's trip covers 512 accesses.
struct WidthWalks {
    unsigned bits;
    bool twins;
};
std::vector<WidthWalks> widths() {
    if (is_x86_64()) return {{32, true}, {64, true}, {128, false}, {256, false}, {512, false}};
    return {{32, true}, {64, true}, {128, false}};
}
unsigned line_blocks(unsigned bits) { return is_x86_64() ? 1 : 512 * (bits / 8) / 1024; }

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
    if (end == std::string::npos) {
        // objdump names no symbol in a file of raw code: the target stands alone.
        if (!insn.mnemonic.empty() && insn.mnemonic[0] == 'j' &&
            ops.find('*') == std::string::npos && !ops.empty())
            return std::stoul(ops, nullptr, 16);
        return 0;
    }
    const size_t first = ops.rfind(' ', end - 1);
    return std::stoul(ops.substr(first == std::string::npos ? 0 : first + 1), nullptr, 16);
}

bool is_branch(const Insn& insn) {
    return insn.mnemonic[0] == 'j' || insn.mnemonic.rfind("b.", 0) == 0;
}

// A walk over the area: the head (the tests of the counts with their early returns, then the
// entry into the first line, ending in an indirect jump), padding up to the line's top, the line
// (the body, then the advance, the count and the branch back: the tail, which then starts the
// next pass or returns). The padding is left out.
struct Walk {
    std::vector<Insn> head, body, tail;
    unsigned long top = 0;  // the line's first instruction
    unsigned long ret = 0;  // the return, where the early branches lead
};

Walk walk_of(const std::vector<Insn>& code) {
    std::vector<Insn> insns;
    for (const Insn& insn : code) {
        if (insn.mnemonic != "int3") insns.push_back(insn);
    }
    while (!insns.empty() && insns.back().mnemonic.rfind("ret", 0) != 0) insns.pop_back();
    Walk w;
    size_t jump = 0;
    while (jump < insns.size() && insns[jump].mnemonic != "jmp" && insns[jump].mnemonic != "br")
        jump++;
    // The branch back to the line's top: the tail's, the last that leads backwards (what lies
    // between the jump and the top is never run, and may read as anything).
    size_t back = insns.size();
    for (size_t i = insns.size(); i-- > jump + 1;) {
        if (is_branch(insns[i]) && named_address(insns[i]) != 0 &&
            named_address(insns[i]) < insns[i].address) {
            back = i;
            break;
        }
    }
    if (jump >= insns.size() || back >= insns.size() || back < jump + 3) return w;
    const size_t advance = back - 2;  // the advance and the count before the branch back
    w.top = named_address(insns[back]);
    w.ret = insns.back().address;
    w.head.assign(insns.begin(), insns.begin() + (long)jump + 1);
    for (size_t i = jump + 1; i < advance; i++) {
        if (insns[i].address >= w.top) w.body.push_back(insns[i]);
    }
    w.tail.assign(insns.begin() + (long)advance, insns.end());
    return w;
}

Walk walk_of(const std::string& name) { return walk_of(routine(name.c_str())); }

// The head's instruction that loads the code of one unit (a block as built), skipped per unit at
// the entry: x86-64 the third "mov $...,%ecx", AArch64 "mov x4, #code".
const Insn* unit_code_insn(const Walk& w) {
    int seen = 0;
    for (const Insn& insn : w.head) {
        if (insn.mnemonic == "mov" && insn.operands.find(",%ecx") != std::string::npos &&
            ++seen == 3)
            return &insn;
        if (insn.mnemonic == "mov" && insn.operands.rfind("x4, #", 0) == 0) return &insn;
    }
    return nullptr;
}

// x86-64: the head's shift from units to lines, "shr $n,%esi".
const Insn* shift_field(const Walk& w) {
    for (const Insn& insn : w.head) {
        if (insn.mnemonic == "shr" && insn.operands.find(",%esi") != std::string::npos)
            return &insn;
    }
    return nullptr;
}

// x86-64: the head's other two fields, "mov $mask,%ecx" and "mov $unit_bytes,%ecx".
const Insn* head_field(const Walk& w, int which) {
    int seen = 0;
    for (const Insn& insn : w.head) {
        if (insn.mnemonic == "mov" && insn.operands.find(",%ecx") != std::string::npos &&
            ++seen == which)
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
    // x86-64: ModRM 0x87 (base rdi + disp32, register 0: eax, rax, xmm0, ymm0 or zmm0), at 64
    // bits behind a ds prefix; aligned moves only (movdqa, vmovdqa, vmovdqa64), never their
    // unaligned forms. AArch64:
    // register 7 (w7 or x7) at 32 and 64 bits, q0 at 128.
    {32, "load", {0x8B, 0x87}, 0xB9400007, 4},
    {32, "store", {0x89, 0x87}, 0xB9000007, 4},
    {32, "lea", {0x8D, 0x87}, 0x11000007, 1},
    {64, "load", {0x3E, 0x48, 0x8B, 0x87}, 0xF9400007, 8},
    {64, "store", {0x3E, 0x48, 0x89, 0x87}, 0xF9000007, 8},
    {64, "lea", {0x3E, 0x48, 0x8D, 0x87}, 0x91000007, 1},
    {128, "load", {0x66, 0x0F, 0x6F, 0x87}, 0x3DC00000, 16},
    {128, "store", {0x66, 0x0F, 0x7F, 0x87}, 0x3D800000, 16},
    {256, "load", {0xC5, 0xFD, 0x6F, 0x87}, 0, 0},
    {256, "store", {0xC5, 0xFD, 0x7F, 0x87}, 0, 0},
    {512, "load", {0x62, 0xF1, 0xFD, 0x48, 0x6F, 0x87}, 0, 0},
    {512, "store", {0x62, 0xF1, 0xFD, 0x48, 0x7F, 0x87}, 0, 0},
};

// Checks one access of a body: its form, and the offset it carries. As built, the 512-bit
// accesses carry an 8-bit displacement that EVEX scales by 64 (ModRM 0x47); written lines, and
// every other width, the 32-bit one.
void expect_access(const BodyForm& form, const Insn& insn, uint32_t offset, size_t i,
                   bool written = false) {
    if (is_x86_64() && form.bits == 512 && !written) {
        std::vector<unsigned char> want(form.x86_prefix.begin(), form.x86_prefix.end() - 1);
        want.push_back(0x47);
        want.push_back((unsigned char)(offset / 64));
        EXPECT_EQ(insn.bytes, want) << "#" << i;
        return;
    }
    if (is_x86_64()) {
        ASSERT_EQ(insn.bytes.size(), form.x86_prefix.size() + 4) << "#" << i;
        const std::vector<unsigned char> prefix(insn.bytes.begin(), insn.bytes.end() - 4);
        EXPECT_EQ(prefix, form.x86_prefix) << "#" << i;
        EXPECT_EQ(le32(insn.bytes, prefix.size()), offset) << "#" << i;
    } else {
        ASSERT_EQ(insn.bytes.size(), 4u) << "#" << i;
        EXPECT_EQ(le32(insn.bytes, 0), form.a64_word | (offset / form.a64_scale) << 10) << "#" << i;
    }
}

TEST(GeneratedCode, EachBodyIsOneLineOfOneLengthAtAscendingOffsets) {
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
        const uint32_t step = form.bits / 8;
        ASSERT_EQ(body.size(), line_blocks(form.bits) * 1024 / step);
        for (size_t i = 0; i < body.size(); i++) {
            expect_access(form, body[i], step * (uint32_t)i, i);
            if (i > 0) {
                EXPECT_EQ(body[i].address, body[i - 1].address + body[i - 1].bytes.size());
            }
        }
        checked++;
    }
    EXPECT_EQ(checked, is_x86_64() ? 12 : 8);
}

// The head and tail of one walk held to another's: the same instructions, byte for byte, but for
// the code of a unit (held apart) and the branches and addresses, which must lead to the same
// places: the return, the line's top, or (x86-64) the tail's own next instruction.
void expect_same_frame(const Walk& a, const Walk& b) {
    ASSERT_EQ(a.head.size(), b.head.size());
    ASSERT_EQ(a.tail.size(), b.tail.size());
    for (size_t part = 0; part < 2; part++) {
        const std::vector<Insn>& x = part == 0 ? a.head : a.tail;
        const std::vector<Insn>& y = part == 0 ? b.head : b.tail;
        for (size_t i = 0; i < x.size(); i++) {
            SCOPED_TRACE(x[i].mnemonic + " " + x[i].operands);
            EXPECT_EQ(x[i].mnemonic, y[i].mnemonic);
            ASSERT_EQ(x[i].bytes.size(), y[i].bytes.size());
            if (&x[i] == unit_code_insn(a)) continue;  // held to the body elsewhere
            const unsigned long to_x = named_address(x[i]), to_y = named_address(y[i]);
            if (to_x == 0) {  // no place named: an indirect jump, say
                EXPECT_EQ(x[i].bytes, y[i].bytes);
                continue;
            }
            if (to_x == a.ret || to_x == a.top) {
                EXPECT_EQ(to_y, to_x == a.ret ? b.ret : b.top) << std::hex << to_y;
            } else {  // within the tail: the same distance
                EXPECT_EQ(to_y - y[i].address, to_x - x[i].address);
            }
        }
    }
}

// The loops of a width run the same instructions around their bodies: the empty walk's, byte for
// byte but for the branches and addresses, which must lead to the same places, and the code of
// one unit, which must be the body's. The line's units, advance and count agree with the body.
TEST(GeneratedCode, EachWidthsWalksAreTheSameLoopApartFromTheBody) {
    for (const WidthWalks& width : widths()) {
        const Walk empty = walk_of(walk_name(width.bits, "empty"));
        SCOPED_TRACE(walk_name(width.bits, "empty"));
        ASSERT_FALSE(empty.head.empty());
        EXPECT_TRUE(empty.body.empty()) << empty.body.size() << " instructions in the empty body";
        EXPECT_EQ(empty.top % 64, 0u) << "the line starts a cache line";
        const unsigned blocks = line_blocks(width.bits);
        const Insn& advance = empty.tail[0];
        const Insn& count = empty.tail[1];
        if (is_x86_64()) {
            // One block a line: no unit to pass over at the entry (the mask), the units are the
            // lines (no shift), a block's advance; the count of lines goes down by one a turn.
            EXPECT_EQ(count.mnemonic, "dec");
            ASSERT_NE(head_field(empty, 1), nullptr);
            EXPECT_EQ(immediate(*head_field(empty, 1)), 0u);
            ASSERT_NE(shift_field(empty), nullptr);
            EXPECT_EQ(immediate(*shift_field(empty)), 0u);
            EXPECT_EQ(immediate(*head_field(empty, 2)), 1024u);
            EXPECT_EQ(immediate(advance), 1024u);
            EXPECT_NE(advance.operands.find(",%rdi"), std::string::npos) << advance.operands;
        } else {
            EXPECT_EQ(count.mnemonic, "subs");
            EXPECT_EQ(immediate(count), blocks);
            const Insn* mask = nullptr;
            const Insn* stride = nullptr;
            for (const Insn& insn : empty.head) {
                if (insn.mnemonic == "and") mask = &insn;
                if (insn.operands.rfind("x6, #", 0) == 0) stride = &insn;
            }
            ASSERT_NE(mask, nullptr);
            ASSERT_NE(stride, nullptr);
            EXPECT_EQ(immediate(*mask), blocks - 1);
            EXPECT_EQ(immediate(*stride), blocks * 1024u);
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
            EXPECT_EQ(full.top % 64, 0u);
            const Insn* code = unit_code_insn(full);
            ASSERT_NE(code, nullptr);
            ASSERT_FALSE(full.body.empty());
            const unsigned long body_bytes = full.tail[0].address - full.body[0].address;
            EXPECT_EQ(immediate(*code) * blocks, body_bytes) << "the code of one block";
            EXPECT_EQ(immediate(*unit_code_insn(empty)), 0u);
            expect_same_frame(empty, full);
        }
    }
}

#if defined(__x86_64__)
// The walks written at run time, disassembled from a file of their bytes: the written line in
// place of the body, the frame as built with its fields set.
std::vector<Insn> disassemble_written(const std::vector<unsigned char>& code) {
    char path[] = "/tmp/kestrel_written_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    const bool wrote = write(fd, code.data(), code.size()) == (ssize_t)code.size();
    close(fd);
    std::map<std::string, std::vector<Insn>> insns;
    if (wrote) insns = disassemble(KESTREL_OBJDUMP, path, "-D -b binary -m i386:x86-64");
    unlink(path);
    return insns[".data"];
}

std::vector<unsigned char> written(block_routine* walk, unsigned bits, walk_plan plan,
                                   int32_t blocks) {
    std::vector<unsigned char> code(walk_code_bytes(walk, (uint16_t)bits, plan, blocks));
    code.resize(write_walk(code.data(), code.size(), walk, (uint16_t)bits, plan, blocks));
    return code;
}

block_routine* walk_of_width(const access_width& width, const char* loop) {
    const std::string l = loop;
    return l == "load"    ? width.load
           : l == "store" ? width.store
           : l == "lea"   ? width.lea
                          : width.empty;
}

// Areas whose lines are whole passes (one, two, four) or blocks, entered at the top or part way.
const int32_t kWrittenAreas[] = {1, 3, 4, 16, 63, 65, 256};

// A written line is the body's own instruction, one access each, all of one length: over a line
// of blocks at offsets rising through the line, over a line of passes rising through each pass
// and starting again with the next. Its frame carries the line's units, what a unit advances,
// the code of a unit, and the branch back to its top.
TEST(WrittenCode, EachLineIsTheBodysInstructionAtAscendingOffsetsPassByPass) {
    int checked = 0;
    for (const BodyForm& form : kBodyForms) {
        const access_width* width = nullptr;
        for (int i = 0; i < access_width_count; i++) {
            if (access_widths[i].bits == form.bits) width = &access_widths[i];
        }
        ASSERT_NE(width, nullptr);
        for (int32_t blocks : kWrittenAreas) {
            const walk_plan plan = plan_walk(blocks, (uint16_t)form.bits, 1024);
            ASSERT_NE(plan.unit, WALK_AS_BUILT);
            const bool passes = plan.unit == WALK_UNIT_PASS;
            SCOPED_TRACE(std::to_string(form.bits) + " bits " + form.loop + ", " +
                         std::to_string(blocks) + " KB, " + std::to_string(plan.line_units) +
                         (passes ? " passes" : " blocks") + " a line");
            const std::vector<Insn> code = disassemble_written(
                written(walk_of_width(*width, form.loop), form.bits, plan, blocks));
            const Walk w = walk_of(code);
            const uint32_t step = form.bits / 8;
            const uint32_t unit_accesses = (passes ? (uint32_t)blocks : 1u) * 1024 / step;
            ASSERT_EQ(w.body.size(), (size_t)plan.line_units * unit_accesses);
            for (size_t i = 0; i < w.body.size(); i++) {
                const uint32_t offset = (uint32_t)(passes ? i % unit_accesses : i) * step;
                expect_access(form, w.body[i], offset, i, true);
                if (i > 0) {
                    EXPECT_EQ(w.body[i].address,
                              w.body[i - 1].address + w.body[i - 1].bytes.size());
                }
            }
            EXPECT_EQ(w.top % 64, 0u);
            if (passes) {  // a call's passes become the units of one pass of such lines
                ASSERT_GE(code.size(), 2u);
                EXPECT_EQ(code[0].mnemonic + " " + code[0].operands, "mov %edx,%esi");
                EXPECT_EQ(code[1].mnemonic + " " + code[1].operands, "mov $0x1,%edx");
            }
            EXPECT_EQ(immediate(*head_field(w, 1)), plan.line_units - 1u) << "the mask";
            EXPECT_EQ(immediate(*head_field(w, 2)), passes ? 0u : 1024u) << "a unit's advance";
            EXPECT_EQ(immediate(*unit_code_insn(w)) * plan.line_units,
                      w.tail[0].address - w.body[0].address);
            EXPECT_EQ(immediate(w.tail[0]), passes ? 0u : 1024u * plan.line_units);
            EXPECT_EQ(1u << immediate(*shift_field(w)), plan.line_units) << "units to lines";
            EXPECT_EQ(w.tail[1].mnemonic, "dec");
            int early = 0;
            for (const Insn& insn : w.head) {
                if (insn.mnemonic != "jle") continue;
                early++;
                EXPECT_EQ(named_address(insn), w.ret) << "the early return";
            }
            EXPECT_EQ(early, 2) << "no unit, or no pass";
            checked++;
        }
    }
    EXPECT_EQ(checked, 12 * (int)(sizeof kWrittenAreas / sizeof kWrittenAreas[0]));
}

// The written walks of a width are alike: the empty walk's frame, byte for byte but for the code
// of a unit, around every other loop's line, and the same count of lines a call.
TEST(WrittenCode, AWidthsWalksAreTheSameFramesApartFromTheLine) {
    for (int i = 0; i < access_width_count; i++) {
        const access_width& width = access_widths[i];
        for (int32_t blocks : kWrittenAreas) {
            const walk_plan plan = plan_walk(blocks, width.bits, 1024);
            SCOPED_TRACE(std::to_string(width.bits) + " bits, " + std::to_string(blocks) + " KB");
            const Walk empty =
                walk_of(disassemble_written(written(width.empty, width.bits, plan, blocks)));
            ASSERT_FALSE(empty.head.empty());
            EXPECT_TRUE(empty.body.empty());
            EXPECT_EQ(immediate(*unit_code_insn(empty)), 0u);
            for (block_routine* walk : {width.load, width.store, width.lea}) {
                if (walk == nullptr) continue;
                const Walk full =
                    walk_of(disassemble_written(written(walk, width.bits, plan, blocks)));
                expect_same_frame(empty, full);
            }
        }
    }
}
#endif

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
