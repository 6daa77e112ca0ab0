// The DOS layer's pure parts on the host: far pointer arithmetic, the size check of a memory
// request, the environment lookup, the command tail's arguments and the 64-bit division helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "command_tail.h"
#include "dos_memory.h"
#include "env_lookup.h"
#include "int64.h"
#include "platform_types.h"

namespace {

unsigned long linear(far_ptr p) { return (unsigned long)far_segment(p) * 16 + far_offset(p); }

std::vector<std::string> split(const std::string& tail, int argv_max = 64) {
    char text[256];
    char* argv[80];
    std::memset(text, '#', sizeof text);
    const int count = split_command_tail(tail.data(), (int)tail.size(), text, argv, argv_max);
    std::vector<std::string> out(argv, argv + count);
    // Never more text than the tail and one NUL: the start-up code's buffer holds exactly that.
    size_t used = 0;
    while (used < sizeof text && text[used] != '#') used++;
    EXPECT_LE(used, tail.size() + 1) << tail;
    return out;
}

TEST(CommandTail, SplitsAsTheDosCompilersDo) {
    typedef std::vector<std::string> Args;
    const struct {
        const char* tail;
        Args want;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {" First  run", {"First", "run"}},
        {"\"Sample  run\"   Two", {"Sample  run", "Two"}},  // quoted blanks are kept
        {"ab\"c d\"e", {"abc de"}},                         // a quote inside a word
        {"a \"\" b", {"a", "", "b"}},                       // an empty argument
        {"\"\"", {""}},
        {"\"open to the end  ", {"open to the end  "}},         // a quote left open
        {"\"a\"\"b\"", {"ab"}},                                 // a quote closes, the next opens
        {"say \\\"hi\\\"", {"say", "\"hi\""}},                  // \" is a quote in the text
        {"C:\\DIR\\ \\\\server", {"C:\\DIR\\", "\\\\server"}},  // backslashes stand
        {"\"C:\\DIR\\\\\" x", {"C:\\DIR\\", "x"}},              // 2n before a quote: n
        {"a\\\\\\\"b", {"a\\\"b"}},                             // 2n + 1: n and a quote
        {"one\rtwo", {"one"}},                                  // the tail ends at its CR
        {"tab\tsep", {"tab", "sep"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.tail), c.want) << c.tail;
}

TEST(CommandTail, StopsAtTheVectorsEnd) {
    EXPECT_EQ(split("a b c d", 2), (std::vector<std::string>{"a", "b"}));
    // The most arguments 127 characters can hold.
    std::string tail;
    for (int i = 0; i < 64; i++) tail += i ? " x" : "x";
    EXPECT_EQ(split(tail.substr(0, 127)).size(), 64u);
}

TEST(FarPointer, AddKeepsTheLinearAddressAndNormalises) {
    struct Case {
        far_ptr p;
        uint32_t bytes;
        far_ptr want;
    };
    const Case cases[] = {
        {far_make(0x1000, 0), 1024, far_make(0x1040, 0)},
        {far_make(0x1000, 15), 1024, far_make(0x1040, 15)},  // a block step keeps the offset
        {far_make(0x1000, 15), 1, far_make(0x1001, 0)},      // the offset carries into the segment
        {far_make(0x1000, 8), 0x17, far_make(0x1001, 0xF)},
        {far_make(0x1234, 3), 0, far_make(0x1234, 3)},
        {far_make(0x9000, 0), 0x10000, far_make(0xA000, 0)},
        {far_make(0x2000, 9), 0x12345, far_make(0x3234, 0xE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.p << " + " << c.bytes);
        const far_ptr got = far_add(c.p, c.bytes);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(linear(got), linear(c.p) + c.bytes);
        EXPECT_LE(far_offset(got), 15u);
    }
}

TEST(FarPointer, Align16CutsTheLinearAddressDown) {
    struct Case {
        far_ptr p;
        far_ptr want;
    };
    const Case cases[] = {
        {far_make(0x1000, 0), far_make(0x1000, 0)},
        {far_make(0x1000, 15), far_make(0x1000, 0)},
        {far_make(0x1000, 0x0123), far_make(0x1012, 0)},  // any offset, not only normalised ones
        {far_make(0x0FFF, 0x0010), far_make(0x1000, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(far_align16(c.p), c.want) << std::hex << c.p;
        EXPECT_EQ(linear(far_align16(c.p)), linear(c.p) & ~15ul);
    }
}

TEST(FarPointer, LayoutIsWhatLdsAndLcallRead) {
    const far_ptr p = far_make(0x1234, 0x0005);
    unsigned char bytes[4];
    memcpy(bytes, &p, sizeof bytes);
    // Offset word first, then segment, low bytes first.
    EXPECT_EQ(bytes[0], 0x05);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0x34);
    EXPECT_EQ(bytes[3], 0x12);
}

TEST(MemoryRequest, ParagraphCountIsCheckedBeforeItIsCutTo16Bits) {
    struct Case {
        uint32_t bytes;
        uint16_t want;
    };
    const Case cases[] = {
        {0, 0},          {1, 1},        {16, 1},       {17, 2}, {66560, 4160}, {0xFFFF0, 0xFFFF},
        {0xFFFF1, 0},                                   // would round to 10000h paragraphs
        {0xFFFFF, 0},    {0x100000, 0}, {0x100010, 0},  // 10001h: would cut to 1
        {0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(paragraphs_for(c.bytes), c.want) << std::hex << c.bytes;
}

// An environment block as DOS lays it out: entries with their NULs, then one more NUL.
struct Env {
    std::string block;
    mutable unsigned max_offset = 0;
    uint8_t operator()(uint16_t offset) const {
        if (offset > max_offset) max_offset = offset;
        return offset < block.size() ? (uint8_t)block[offset] : (uint8_t)'A';  // no end in sight
    }
};

Env env_of(std::initializer_list<std::string> entries) {
    Env env;
    for (const std::string& e : entries) env.block += e + '\0';
    env.block += '\0';
    return env;
}

TEST(Environment, LooksUpTheFirstEntryOfExactlyThatName) {
    struct Case {
        const char* name;
        bool found;
        const char* value;
    };
    const Env env =
        env_of({"COMSPEC=Z:\\COMMAND.COM", "BMK_TEST_TIMEX=7", "BMK_TEST_TIM=8", "bmk_test_time=9",
                "BMK_TEST_TIME=1", "BMK_TEST_TIME=2", "BMK_DETAIL=", "PATH=A=B=C"});
    const Case cases[] = {
        {"BMK_TEST_TIME", true, "1"},  // not its longer or shorter neighbours, nor lower case
        {"bmk_test_time", true, "9"},
        {"BMK_DETAIL", true, ""},
        {"PATH", true, "A=B=C"},  // the first "=" ends the name
        {"COMSPEC", true, "Z:\\COMMAND.COM"},
        {"BMK_TEST", false, nullptr},
        {"BMK_TEST_TIMEXY", false, nullptr},
        {"MISSING", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char value[128];
        ASSERT_EQ(env_lookup(env, c.name, value, sizeof value), c.found);
        if (c.found) {
            EXPECT_STREQ(value, c.value);
        }
    }
}

TEST(Environment, CutsALongValueToTheBuffer) {
    const Env env = env_of({"LONG=" + std::string(300, '5'), "NEXT=1"});
    char value[128];
    memset(value, '#', sizeof value);
    ASSERT_TRUE(env_lookup(env, "LONG", value, sizeof value));
    EXPECT_EQ(std::string(value), std::string(127, '5'));
    ASSERT_TRUE(env_lookup(env, "NEXT", value, sizeof value));
    EXPECT_STREQ(value, "1");
}

TEST(Environment, EmptyOrUnendedBlocksFindNothingAndStayInBounds) {
    char value[16];
    EXPECT_FALSE(env_lookup(env_of({}), "PATH", value, sizeof value));

    Env unended;  // reads 'A' everywhere: no entry ever ends
    EXPECT_FALSE(env_lookup(unended, "PATH", value, sizeof value));
    EXPECT_LT(unended.max_offset, ENV_LIMIT);

    Env no_final;  // entries up to the limit, the last without its NUL
    no_final.block = "X=1";
    no_final.block += '\0';
    no_final.block += std::string(ENV_LIMIT, 'A');
    EXPECT_FALSE(env_lookup(no_final, "AAAA", value, sizeof value));
    EXPECT_LT(no_final.max_offset, ENV_LIMIT);
}

TEST(Int64Helpers, MatchNativeDivision) {
    const uint64_t edges[] = {0,
                              1,
                              2,
                              3,
                              9,
                              10,
                              0xFFFFFFFFull,
                              0x100000000ull,
                              0x100000001ull,
                              0x7FFFFFFFFFFFFFFFull,
                              0x8000000000000000ull,
                              0xFFFFFFFFFFFFFFFFull,
                              1000000000000ull,
                              0x123456789ABCDEFull};
    std::mt19937_64 random(12345);
    std::vector<uint64_t> values(std::begin(edges), std::end(edges));
    for (int i = 0; i < 200; i++) values.push_back(random() >> (random() % 64));
    for (uint64_t n : values) {
        for (uint64_t d : values) {
            if (d == 0) continue;
            uint64_t r = 0;
            ASSERT_EQ(u64_divmod(n, d, &r), n / d) << n << " / " << d;
            ASSERT_EQ(r, n % d) << n << " % " << d;
            const int64_t sn = (int64_t)n;
            const int64_t sd = (int64_t)d;
            if (sn == INT64_MIN && sd == -1) continue;  // overflows in C as on the processor
            int64_t sr = 0;
            ASSERT_EQ(s64_divmod(sn, sd, &sr), sn / sd) << sn << " / " << sd;
            ASSERT_EQ(sr, sn % sd) << sn << " % " << sd;
        }
    }
}

}  // namespace
