// The notes on misread settings and the rates in familiar units: what each text becomes.
#include <gtest/gtest.h>

#include <string>

#include "familiar_units.h"
#include "setting_notes.h"

namespace {

// The note as one line, each of its lines checked to fit the screen.
std::string joined(const char* text) {
    std::string line(text);
    for (size_t at = 0, end; (end = line.find('\n', at)) != std::string::npos; at = end + 1) {
        EXPECT_LE(end - at, 79u) << text;
        line[end] = end + 1 < line.size() ? ' ' : '\n';
    }
    return line;
}

std::string value_note(setting_id id, const char* text) {
    char out[SETTING_NOTE_SIZE];
    const size_t length = setting_value_note(out, sizeof out, id, text);
    EXPECT_EQ(length, strlen(out));
    return joined(out);
}

TEST(SettingNotes, SayWhatWasReadAndWhatWasProbablyMeant) {
    struct Case {
        setting_id id;
        const char* text;
        const char* note;  // after "kestrel: NAME=text "; empty: none
    } cases[] = {
        // Read as typed: no note, blanks around the digits and all.
        {SETTING_MEM_SIZE, "268435456", ""},
        {SETTING_MEM_SIZE, " 4096 ", ""},
        {SETTING_TEST_TIME, "-3", ""},
        // A unit after the digits.
        {SETTING_MEM_SIZE, "256M",
         "was read as 256, that is 256 KB; 256 MB is BMK_MEM_SIZE=268435456."},
        {SETTING_MEM_SIZE, "1GB", "was read as 1, that is 1 KB; 1 GB is BMK_MEM_SIZE=1073741824."},
        {SETTING_MEM_SIZE, "64 KiB", "was read as 64, that is 64 KB; 64 KB is BMK_MEM_SIZE=65536."},
        {SETTING_MEM_SWEEP, "1G", "was read as 1, that is 1 KB; 1 GB is BMK_MEM_SWEEP=1048576."},
        {SETTING_TEST_TIME, "2min",
         "was read as 2, that is 2 seconds; 2 min is BMK_TEST_TIME=120."},
        {SETTING_TEST_TIME, "30s", "was read as 30, that is 30 seconds; 30 s is BMK_TEST_TIME=30."},
        // Hexadecimal: C reads the 0 before the x.
        {SETTING_MEM_SIZE, "0x1000", "was read as 0, that is 64 KB; 0x1000 is BMK_MEM_SIZE=4096."},
        {SETTING_ACCESS_BITS, "0x40", "was read as 0, that is 0 bits; 0x40 is BMK_ACCESS_BITS=64."},
        // A fraction: whole where the unit makes it so, else only whole numbers are taken.
        {SETTING_TEST_TIME, "1.5",
         "was read as 1, that is 1 second; BMK_TEST_TIME takes whole numbers."},
        {SETTING_MEM_SIZE, "1.5M", "was read as 1, that is 1 KB; 1.5 MB is BMK_MEM_SIZE=1572864."},
        // Beyond 32 bits, and no number at all.
        {SETTING_MEM_SIZE, "8G", "was read as 8, that is 8 KB; BMK_MEM_SIZE holds 32 bits."},
        {SETTING_MEM_SIZE, "abc", "is no number: the default, 64 KB, is taken."},
        {SETTING_DETAIL, "yes", "is no number: the default, off, is taken."},
        // Something else after the digits: what was read alone.
        {SETTING_THREADS, "4x", "was read as 4, that is 4 threads."},
    };
    for (const Case& c : cases) {
        const std::string note = value_note(c.id, c.text);
        if (*c.note == '\0') {
            EXPECT_EQ(note, "") << c.text;
            continue;
        }
        EXPECT_EQ(note, std::string("kestrel: ") + settings[c.id].name + "=" + c.text + " " +
                            c.note + "\n")
            << c.text;
    }
}

TEST(SettingNotes, AValueIsShownSafelyAndCut) {
    const std::string note =
        value_note(SETTING_MEM_SIZE, "12\x1b[2Jxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    EXPECT_EQ(note.find('\x1b'), std::string::npos) << note;
    EXPECT_NE(note.find("BMK_MEM_SIZE=12?[2J"), std::string::npos) << note;
    EXPECT_NE(note.find("... was read as 12"), std::string::npos) << note;
    // 400 digits stop the scan where 32 bits end.
    const std::string digits(400, '9');
    EXPECT_NE(value_note(SETTING_MEM_SIZE, digits.c_str()).find("holds 32 bits"),
              std::string::npos);
}

TEST(SettingNotes, NameTheNearestSettingToOneThatIsNone) {
    struct Case {
        const char* name;
        const char* note;  // empty: none
    } cases[] = {
        {"BMK_MEM_SIZE", ""},
        {"PATH", ""},
        {"BMK_MEM_SIZ", "kestrel: BMK_MEM_SIZ is no setting of this program; BMK_MEM_SIZE is.\n"},
        {"BMK_THREAD", "kestrel: BMK_THREAD is no setting of this program; BMK_THREADS is.\n"},
        // The reader matches names exactly: another case is another name.
        {"bmk_detail", "kestrel: bmk_detail is no setting of this program; BMK_DETAIL is.\n"},
        {"BMK_COLOUR", "kestrel: BMK_COLOUR is no setting of this program.\n"},
    };
    for (const Case& c : cases) {
        char out[SETTING_NOTE_SIZE];
        unknown_setting_note(out, sizeof out, c.name);
        EXPECT_EQ(joined(out), c.note) << c.name;
    }
}

TEST(SettingNotes, TickScaleThatTheTimerCantFollow) {
    struct Case {
        uint16_t scale;
        const char* note;  // empty: none
    } cases[] = {
        {1, ""},
        {20, ""},  // 0.02 %: under the half per cent noted
        {1024, ""},
        {32768, ""},
        {1000,
         "kestrel: at BMK_TICK_SCALE=1000 the timer ticks 0.8% faster than the rates assume: "
         "every rate reads 0.8% low; BMK_TICK_SCALE=1024 is exact.\n"},
        {3000,
         "kestrel: at BMK_TICK_SCALE=3000 the timer ticks 4.0% faster than the rates assume: "
         "every rate reads 3.9% low; BMK_TICK_SCALE=2048 is exact.\n"},
        {10000,
         "kestrel: at BMK_TICK_SCALE=10000 the timer ticks 9.2% faster than the rates assume: "
         "every rate reads 8.4% low; BMK_TICK_SCALE=8192 is exact.\n"},
    };
    for (const Case& c : cases) {
        char out[SETTING_NOTE_SIZE];
        tick_scale_note(out, sizeof out, c.scale);
        EXPECT_EQ(joined(out), c.note) << c.scale;
    }
}

TEST(FamiliarUnits, ThreeSignificantFiguresInDecimalUnits) {
    struct Case {
        integer_rate kilobytes;
        const char* text;
    } cases[] = {
        {21892249, "22.4 GB/s"},  // 22,417,662,976 bytes
        {14550781, "14.9 GB/s"},
        {78114, "80.0 MB/s"},
        {976, "0.999 MB/s"},
        {1, "0.00102 MB/s"},
        {0, "0 MB/s"},
        {976074, "999 MB/s"},    // 999,499,776 bytes
        {976075, "1.00 GB/s"},   // 999,500,800 rounds up, and the unit with it
        {9760742, "9.99 GB/s"},  // 9,994,999,808: past 32 bits, exact all the same
        {9760743, "10.0 GB/s"},  // 9,995,000,832
        {976562500, "1.00 TB/s"},
        {2147483647, "2.20 TB/s"},
    };
    for (const Case& c : cases) {
        char out[24];
        EXPECT_EQ(familiar_rate(out, sizeof out, c.kilobytes), strlen(c.text)) << c.kilobytes;
        EXPECT_STREQ(out, c.text) << c.kilobytes;
    }
}

TEST(FamiliarUnits, TheLatencyAsNanosecondsALoad) {
    struct Case {
        integer_rate thousands_of_loads;  // a second
        const char* text;
    } cases[] = {
        {909090, "1.10 ns"},    // 1100.001 ps
        {11723, "85.3 ns"},     // 85302.4 ps
        {8334, "120 ns"},       // 119990.4 ps rounds up
        {1000, "1000 ns"},      // three figures and the zero of the unit's place
        {2000000, "0.500 ns"},  // below a nanosecond
    };
    for (const Case& c : cases) {
        char out[24];
        EXPECT_EQ(familiar_latency(out, sizeof out, c.thousands_of_loads), strlen(c.text));
        EXPECT_STREQ(out, c.text) << c.thousands_of_loads;
    }
}

TEST(FamiliarUnits, TheLineGivesEachTestThatHasAFigure) {
    bench_result read = {TRUE, FALSE, 100, 21892249.0, 21892249};
    bench_result write = {TRUE, FALSE, 100, 14550781.0, 14550781};
    char out[96];
    {
        const bench_result both[] = {read, write};
        familiar_line(out, sizeof out, both, 2);
        EXPECT_STREQ(out, "kestrel: read 22.4 GB/s, write 14.9 GB/s\n");
    }
    {
        // A key before the write test: the read test's alone.
        const bench_result both[] = {read, write};
        familiar_line(out, sizeof out, both, 1);
        EXPECT_STREQ(out, "kestrel: read 22.4 GB/s\n");
    }
    {
        bench_result doubtful = write, meaningless = read;
        doubtful.conflict = TRUE;
        meaningless.confidence = 0;
        const bench_result both[] = {meaningless, doubtful};
        familiar_line(out, sizeof out, both, 2);
        EXPECT_STREQ(out, "kestrel: write 14.9 GB/s (doubtful)\n");
    }
    {
        // The latency test, when asked for, comes third.
        const bench_result latency = {TRUE, FALSE, 100, 909090.9, 909090};
        const bench_result three[] = {read, write, latency};
        familiar_line(out, sizeof out, three, 3);
        EXPECT_STREQ(out, "kestrel: read 22.4 GB/s, write 14.9 GB/s, latency 1.10 ns\n");
    }
    {
        // No figure at all: no line, which is how a script tells such a run.
        bench_result none = read;
        none.measured = FALSE;
        const bench_result both[] = {none, none};
        EXPECT_EQ(familiar_line(out, sizeof out, both, 2), 0u);
        EXPECT_STREQ(out, "");
    }
}

}  // namespace
