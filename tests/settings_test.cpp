// The settings reader and the harness's settings: what each text and number becomes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "setting_table.h"
#include "settings.h"

namespace {

// White space, one sign and leading zeros may come first, and the scan stops at the first
// character that isn't a digit, so "3.9" gives 3. A magnitude that fits 32 bits is negated modulo
// 2^32: "-4294967295" gives 1. A larger one is held at the signed limit of its sign, where
// -2147483648 reads as 2147483648 unsigned.
TEST(ScanUnsigned, ReadsTextsAsTheNumberScanDoes) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"", false, 0},
        {"   ", false, 0},
        {"abc", false, 0},
        {"+", false, 0},
        {"- 5", false, 0},
        {"+-5", false, 0},
        {"  42", true, 42},
        {"\t\n\v\f\r42", true, 42},
        {"+7", true, 7},
        {"007", true, 7},
        {"0", true, 0},
        {"12abc", true, 12},
        {"3.9", true, 3},
        {"0x10", true, 0},
        {"-1", true, 4294967295u},
        {"4294967295", true, 4294967295u},
        {"4294967296", true, 2147483647u},
        {"-4294967296", true, 2147483648u},
        {"99999999999999999999", true, 2147483647u},
        {"-0", true, 0},
        {"-4294967295", true, 1},
    };
    for (const Case& c : cases) {
        // Preset to a number that no row expects, so a scan that reports success without storing a
        // value fails below.
        uint32_t value = 12345;
        EXPECT_EQ(scan_unsigned(c.text, &value) != FALSE, c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(GetValue, FallsBackToTheDefaultOnlyWithoutANumber) {
    unsetenv("BMK_TEST_SETTING");
    EXPECT_EQ(GET_VALUE("BMK_TEST_SETTING", 77), 77u);
    setenv("BMK_TEST_SETTING", "", 1);
    EXPECT_EQ(GET_VALUE("BMK_TEST_SETTING", 77), 77u);
    // A zero is a number like any other and must win over the default of 77.
    setenv("BMK_TEST_SETTING", "0", 1);
    EXPECT_EQ(GET_VALUE("BMK_TEST_SETTING", 77), 0u);
    setenv("BMK_TEST_SETTING", " 9 lives", 1);
    EXPECT_EQ(GET_VALUE("BMK_TEST_SETTING", 77), 9u);
    unsetenv("BMK_TEST_SETTING");

    setenv("bmk_detail", "5", 1);  // case matters: this is not the setting
    // The shell that starts the tests may have set the real name, which would hide what the
    // lower-case one does.
    unsetenv("BMK_DETAIL");
    EXPECT_EQ(GET_VALUE("BMK_DETAIL", 0), 0u);
    unsetenv("bmk_detail");
}

// Narrowing comes before the range check: 65556 keeps its low 16 bits, 20, while 32769 still fits
// 16 unsigned bits and is held at 32768.
TEST(HarnessSettings, AreNarrowedAndForcedIntoRange) {
    EXPECT_EQ(tick_scale_setting(0), 1);
    EXPECT_EQ(tick_scale_setting(1), 1);
    EXPECT_EQ(tick_scale_setting(32768), 32768);
    EXPECT_EQ(tick_scale_setting(32769), 32768);
    EXPECT_EQ(tick_scale_setting(40000), 32768);
    EXPECT_EQ(tick_scale_setting(65536), 1);  // low 16 bits 0
    EXPECT_EQ(tick_scale_setting(65537), 1);
    EXPECT_EQ(tick_scale_setting(65536 + 20), 20);

    EXPECT_EQ(test_time_setting(0), 1);
    EXPECT_EQ(test_time_setting(40000), 1);  // negative as signed 16 bits
    EXPECT_EQ(test_time_setting(65546), 10);
    EXPECT_EQ(test_time_setting(32767), 32767);

    EXPECT_EQ(delay_time_setting(0), 1);
    EXPECT_EQ(delay_time_setting((uint32_t)-5), 1);
    // This setting keeps 32 bits, so the largest signed value passes unchanged.
    EXPECT_EQ(delay_time_setting(2147483647u), 2147483647);
    EXPECT_EQ(delay_time_setting(2147483648u), 1);  // negative as signed 32 bits

    // The sweep's ticks: 0 and below leave the tests to BMK_TEST_TIME.
    EXPECT_EQ(sweep_ticks_setting(0), 0);
    EXPECT_EQ(sweep_ticks_setting(100), 100);
    EXPECT_EQ(sweep_ticks_setting(2147483647u), 2147483647);
    EXPECT_EQ(sweep_ticks_setting(2147483648u), 0);
    EXPECT_EQ(sweep_ticks_setting((uint32_t)-5), 0);
}

// The rate is scale x 596590 / 32768, and ticks are rounded to nearest: 3 s at scale 1 is 54.62,
// so 55. At scale 32768, 3600 s would be 2147724000 ticks, past a signed 32-bit integer, and is
// held at 2147483647.
TEST(HarnessSettings, TickRateAndTickCounts) {
    struct Case {
        uint16_t scale;
        double ticks_per_sec;
        int32_t seconds;
        int32_t ticks;
    } cases[] = {
        {1, 18.20648193359375, 3, 55},
        {1, 18.20648193359375, 10, 182},
        {1, 18.20648193359375, 1, 18},
        {3, 54.61944580078125, 3, 164},
        {3, 54.61944580078125, 10, 546},
        {2, 36.4129638671875, 10, 364},
        {32768, 596590.0, 10, 5965900},
        {32768, 596590.0, 3599, 2147127410},
        {32768, 596590.0, 3600, 2147483647},
        {32768, 596590.0, 32767, 2147483647},
        {1, 18.20648193359375, 2147483647, 2147483647},
    };
    for (const Case& c : cases) {
        // Exact comparison works because dividing by 32768, a power of two, loses nothing in a
        // double.
        EXPECT_EQ(ticks_per_second(c.scale), c.ticks_per_sec) << c.scale;
        EXPECT_EQ(seconds_to_ticks(c.seconds, ticks_per_second(c.scale)), c.ticks)
            << c.scale << " x " << c.seconds;
    }
    EXPECT_NEAR(ticks_per_second(20), 364.1296386, 1e-6);
    EXPECT_NEAR(ticks_per_second(1000), 18206.4819336, 1e-6);
}

}  // namespace
