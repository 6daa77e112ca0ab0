// The latency test's loops as built, on Linux and in KESTREL.COM (through its ELF twin): the
// chain's pass is its loads alone, one after another, each of one form and length, and the
// overhead loop is the measuring loop without them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disasm.h"

namespace {

// A loop as built: its instructions up to the last ret, and the run of the chain's loads.
struct ChainLoop {
    std::vector<Insn> all;
    size_t first_load = 0;  // where the longest run of load_bytes starts
    size_t loads = 0;       // how long it is
};

ChainLoop chain_loop(const std::map<std::string, std::vector<Insn>>& program, const char* name,
                     const std::vector<unsigned char>& load_bytes) {
    ChainLoop loop;
    auto it = program.find(name);
    if (it == program.end()) return loop;
    loop.all = it->second;
    while (!loop.all.empty() && loop.all.back().mnemonic.rfind("ret", 0) != 0) loop.all.pop_back();
    for (size_t i = 0; i < loop.all.size();) {
        size_t run = 0;
        while (i + run < loop.all.size() && loop.all[i + run].bytes == load_bytes) run++;
        if (run > loop.loads) {
            loop.first_load = i;
            loop.loads = run;
        }
        i += run > 0 ? run : 1;
    }
    return loop;
}

// The instructions that a trip runs, from the tick read (the one before the first subtraction)
// to the return, without the loads, by mnemonic: the padding before the pass is never run, and
// branch targets differ.
std::vector<std::string> trip_shape(const ChainLoop& loop) {
    std::vector<std::string> shape;
    size_t first = 0;
    while (first + 1 < loop.all.size() && loop.all[first + 1].mnemonic != "sub") first++;
    for (size_t i = first; i < loop.all.size(); i++) {
        const Insn& insn = loop.all[i];
        if (i >= loop.first_load && i < loop.first_load + loop.loads) continue;
        if (insn.mnemonic.rfind("nop", 0) == 0 || insn.mnemonic == "xchg" ||
            insn.mnemonic == "data16") {
            continue;
        }
        shape.push_back(insn.mnemonic);
    }
    return shape;
}

void expect_chain_loops(const std::map<std::string, std::vector<Insn>>& program,
                        const std::vector<unsigned char>& load_bytes) {
    ASSERT_FALSE(program.empty()) << "no disassembly";
    const ChainLoop loads = chain_loop(program, "chain_loads", load_bytes);
    const ChainLoop empty = chain_loop(program, "chain_empty", load_bytes);
    ASSERT_FALSE(loads.all.empty());
    ASSERT_FALSE(empty.all.empty());
    // 64 loads, nothing between them, and nothing of the kind in the overhead loop.
    EXPECT_EQ(loads.loads, 64u);
    EXPECT_EQ(empty.loads, 0u);
    size_t load_count = 0;
    for (const Insn& insn : loads.all) load_count += insn.bytes == load_bytes;
    EXPECT_EQ(load_count, 64u) << "a load outside the pass";
    // The pass ends in the count of passes and its branch back to the first load.
    ASSERT_LT(loads.first_load + loads.loads + 1, loads.all.size());
    const Insn& back = loads.all[loads.first_load + loads.loads + 1];
    EXPECT_EQ(std::stoul(back.operands, nullptr, 16), loads.all[loads.first_load].address)
        << back.mnemonic << " " << back.operands;

    const std::vector<std::string> with = trip_shape(loads);
    const std::vector<std::string> without = trip_shape(empty);
    EXPECT_GE(with.size(), 8u);
    EXPECT_EQ(with, without) << "the two loops' bookkeeping differs";
}

bool is_x86_64() { return std::string(KESTREL_ARCH) == "x86_64"; }

TEST(LatencyCode, TheLinuxPassIsItsLoadsAloneAndTheOverheadLoopTheSameWithout) {
#ifdef KESTREL_SANITIZED
    GTEST_SKIP() << "the sanitizers' build is checked by behaviour";
#endif
    const auto program = disassemble(KESTREL_OBJDUMP, KESTREL_PROGRAM);
    if (is_x86_64()) {
        // mov (%r11),%r11: three bytes, which the entry part-way into a pass counts on.
        expect_chain_loops(program, {0x4D, 0x8B, 0x1B});
        const ChainLoop loads = chain_loop(program, "chain_loads", {0x4D, 0x8B, 0x1B});
        bool triples = false;
        for (const Insn& insn : loads.all) triples |= insn.operands == "(%rdx,%rdx,2),%edx";
        EXPECT_TRUE(triples) << "the skip is no longer counted in three-byte loads";
    } else {
        // ldr x9, [x9]
        expect_chain_loops(program, {0x29, 0x01, 0x40, 0xF9});
    }
}

#ifdef KESTREL_DOS_ELF
TEST(LatencyCode, TheDosPassIsOneLesAStepThroughEs) {
    // les %es:(%bx),%bx: the far pointer at ES:BX into ES:BX, with 16-bit addressing alone.
    expect_chain_loops(disassemble(KESTREL_OBJDUMP, KESTREL_DOS_ELF, "-m i8086"),
                       {0x26, 0xC4, 0x1F});
}
#endif

}  // namespace
