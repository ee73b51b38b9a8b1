#include "itoa.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// size counts units including the terminator. text is null where result is -1, so it may be read
// only after a success.
struct LongtoaCase {
    const char* name;
    long value;
    unsigned long size;
    int base;
    int result;
    const char* text; // expected text when result is 0
};

void PrintTo(const LongtoaCase& c, std::ostream* out)
{
    *out << c.name;
}

class Longtoa : public ::testing::TestWithParam<LongtoaCase> {};

// The buffer is larger than `size`: anything written past `size` units is a fault.
TEST_P(Longtoa, NarrowAndWideAgree)
{
    const LongtoaCase& c = GetParam();
    // The eight extra units keep their '#' unless something writes past size. They also give the
    // cases with size 0 a real buffer.
    std::vector<char> narrow(c.size + 8, '#');
    std::vector<wchar_t> wide(c.size + 8, L'#');
    EXPECT_EQ(c.result, longtoa(c.value, narrow.data(), c.size, c.base));
    EXPECT_EQ(c.result, longtoa(c.value, wide.data(), c.size, c.base));
    for (std::size_t i = c.size; i < narrow.size(); ++i) {
        EXPECT_EQ('#', narrow[i]) << "narrow write past the size at " << i;
        EXPECT_EQ(L'#', wide[i]) << "wide write past the size at " << i;
    }
    // After a failure the buffer may have no terminator, so it can't be compared as a string.
    if (c.result == 0) {
        EXPECT_STREQ(c.text, narrow.data());
        const std::string text = c.text;
        EXPECT_EQ(std::wstring(text.begin(), text.end()), std::wstring(wide.data()));
    }
}

// Room is needed for digits, sign and terminator: 123 takes 4 units, -42 takes 4, LONG_MAX 19 + 1
// = 20 and LONG_MIN 19 + 1 + 1 = 21. One unit less gives -1. Zero writes no digit, so a size of 1
// is enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, Longtoa,
    ::testing::Values(LongtoaCase{"FitsExactly", 123, 4, 10, 0, "123"},
                      LongtoaCase{"NoRoomForTerminator", 123, 3, 10, -1, nullptr},
                      LongtoaCase{"ZeroIsEmptyText", 0, 1, 10, 0, ""},
                      LongtoaCase{"HexFF", 255, 3, 16, 0, "FF"},
                      LongtoaCase{"HexFFNoRoom", 255, 2, 16, -1, nullptr},
                      LongtoaCase{"Binary", 5, 4, 2, 0, "101"},
                      LongtoaCase{"LongMax", LONG_MAX, 20, 10, 0, "9223372036854775807"},
                      LongtoaCase{"LongMaxNoRoom", LONG_MAX, 19, 10, -1, nullptr},
                      LongtoaCase{"SizeZeroWritesNothing", 7, 0, 10, -1, nullptr},
                      LongtoaCase{"SizeZeroForZero", 0, 0, 10, -1, nullptr},
                      LongtoaCase{"NegativeHasSign", -42, 4, 10, 0, "-42"},
                      LongtoaCase{"NegativeNoRoomForSign", -42, 3, 10, -1, nullptr},
                      LongtoaCase{"LongMin", LONG_MIN, 21, 10, 0, "-9223372036854775808"},
                      LongtoaCase{"BaseOneRefused", 9, 8, 1, -1, nullptr},
                      LongtoaCase{"BaseZeroRefused", 9, 8, 0, -1, nullptr},
                      LongtoaCase{"Base17Refused", 9, 8, 17, -1, nullptr},
                      LongtoaCase{"NegativeBaseRefused", 9, 8, -10, -1, nullptr}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Digits are produced from the right (123 % 10 = 3 comes first) and are left in that order when
// the terminator finds no room. A caller must not use the buffer after -1.
TEST(Longtoa, FailureLeavesLeastSignificantDigitsFirst)
{
    char buffer[3] = {'#', '#', '#'};
    EXPECT_EQ(-1, longtoa(123, buffer, 3, 10));
    EXPECT_EQ('3', buffer[0]);
    EXPECT_EQ('2', buffer[1]);
    EXPECT_EQ('1', buffer[2]);
}

TEST(LongToStr, ZeroDiffersBetweenNarrowAndWide)
{
    EXPECT_EQ("0", longtostr(0, 10));
    EXPECT_EQ("0", longtostr(0, 16));
    EXPECT_EQ(L"", longtowstr(0, 16));
}

TEST(LongToStr, UpperCaseHexWithoutPrefix)
{
    EXPECT_EQ("ABCDEF", longtostr(0xABCDEF, 16));
    EXPECT_EQ(L"ABCDEF", longtowstr(0xABCDEF, 16));
    // 511 is 7 * 64 + 7 * 8 + 7.
    EXPECT_EQ("777", longtostr(511, 8));
}

// Every base and a spread of values, in and out of the contract: the sanitizer builds turn
// a read outside the digit table or a division by zero into a failure; a loop without end
// would time the test out. In-contract answers are checked against strtol.
TEST(LongToStr, StaysInsideTheTableForAnyValueAndBase)
{
    // LONG_MIN has no positive counterpart in a long, so code that merely negates the value would
    // overflow on it.
    const long values[] = {0, 1, 2, 15, 16, 17, 255, 1000, INT_MAX, LONG_MAX, -1, -16, INT_MIN, LONG_MIN};
    for (int base = -3; base <= 40; ++base) {
        for (long value : values) {
            const std::string narrow = longtostr(value, base);
            const std::wstring wide = longtowstr(value, base);
            // The longest result is LONG_MIN in base 2: 64 digits, a sign and the terminator, 66
            // units.
            char buffer[80];
            const int rc = longtoa(value, buffer, sizeof buffer, base);
            if (base < 2 || base > 16) {
                EXPECT_TRUE(narrow.empty()) << base;
                EXPECT_TRUE(wide.empty()) << base;
                EXPECT_EQ(-1, rc) << base;
                continue;
            }
            ASSERT_EQ(0, rc) << value << " base " << base;
            // Zero is left out because the three functions answer it differently.
            if (value > 0) {
                EXPECT_EQ(value, std::strtol(narrow.c_str(), nullptr, base)) << narrow;
                EXPECT_EQ(narrow, std::string(buffer));
                EXPECT_EQ(std::wstring(narrow.begin(), narrow.end()), wide);
            }
            if (value < 0) {
                EXPECT_EQ('-', narrow.front());
                EXPECT_EQ(narrow, std::string(buffer));
            }
        }
    }
}

} // namespace
