#include "Converter.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Builds wide text from raw numbers, so that a table can hold units that are no character, such as
// 0xD800 or 0xFFFFFFE9. A zero is appended like any other unit and does not end the text.
std::wstring units(std::initializer_list<unsigned> values)
{
    std::wstring out;
    for (unsigned v : values)
        out.push_back(static_cast<wchar_t>(v));
    return out;
}

struct NarrowingCase {
    const char* name;
    std::wstring input;
    std::string expected;
};

void PrintTo(const NarrowingCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConverterNarrowing : public ::testing::TestWithParam<NarrowingCase> {};

TEST_P(ConverterNarrowing, KeepsUnitsUpTo127AndNegativeOnes)
{
    EXPECT_EQ(GetParam().expected, Converter::ConvertToString(GetParam().input));
}

// As a signed unit 0xFFFFFFE9 is -23 and leaves its low byte 0xE9, while 0xE9 is 233, above 127,
// and vanishes with no substitute. Expected texts that hold a zero byte pass their length, because
// a string made from a bare literal would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConverterNarrowing,
    ::testing::Values(NarrowingCase{"Ascii", L"plain ASCII ~", "plain ASCII ~"},
                      NarrowingCase{"SignExtendedByte", units({0xFFFFFFE9}), "\xE9"},
                      NarrowingCase{"CodePointE9Dropped", units({0xE9}), ""},
                      NarrowingCase{"MiddleCodePointDropped", units({'A', 0xE9, 'B'}), "AB"},
                      NarrowingCase{"Unit128Dropped", units({0x80}), ""},
                      NarrowingCase{"IntMinKeepsLowByte", units({0x80000000u, 0x80000041u}), std::string("\0A", 2)},
                      NarrowingCase{"EmbeddedZero", units({'a', 0, 'b'}), std::string("a\0b", 3)},
                      NarrowingCase{"Empty", L"", ""}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(ConverterWidening, SignExtendsEveryByte)
{
    // The literal is split because a hex escape takes in every hex digit after it, so an 'a'
    // written straight after \xE9 would become part of the escape.
    const std::wstring wide = Converter::ConvertToWString("\xE9" "a\x80\x7F");
    // Fatal on a mismatch, because the indexes below need four units.
    ASSERT_EQ(4u, wide.size());
    EXPECT_EQ(static_cast<wchar_t>(0xFFFFFFE9), wide[0]);
    EXPECT_EQ(L'a', wide[1]);
    EXPECT_EQ(static_cast<wchar_t>(0xFFFFFF80), wide[2]);
    EXPECT_EQ(static_cast<wchar_t>(0x7F), wide[3]);
}

// Bytes from 0x80 up widen to negative units, and narrowing keeps the low byte of those: 0xE9
// becomes 0xFFFFFFE9 and then 0xE9 again. The opposite order loses text, since a unit such as 0x80
// is dropped.
TEST(ConverterWidening, NarrowingUndoesWideningForEveryByte)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::wstring wide = Converter::ConvertToWString(all);
    EXPECT_EQ(all.size(), wide.size());
    EXPECT_EQ(all, Converter::ConvertToString(wide));
}

// Serves both directions: the reading test takes utf8 as input and wide as the answer, the writing
// test the reverse.
struct Utf8Case {
    const char* name;
    std::string utf8;
    std::wstring wide;
};

void PrintTo(const Utf8Case& c, std::ostream* out)
{
    *out << c.name;
}

// UTF-8 to UTF-32, skipping what is not UTF-8.
class ConverterUtf8ToWide : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ConverterUtf8ToWide, SkipsInvalidBytes)
{
    EXPECT_EQ(GetParam().wide, Converter::ConvertUTF8ToWString(GetParam().utf8));
}

// An invalid byte costs only itself, and the text around it stays. E2 82 opens a three-byte
// sequence that the end cuts off, so both bytes go and "x" remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConverterUtf8ToWide,
    ::testing::Values(Utf8Case{"InvalidByteSkipped", "a\xFF" "b", L"ab"},
                      Utf8Case{"TwoByte", "\xC3\xA9", units({0xE9})},
                      Utf8Case{"FourByte", "\xF0\x9F\x8E\xA7", units({0x1F3A7})},
                      Utf8Case{"TruncatedAtEnd", "x\xE2\x82", L"x"},
                      Utf8Case{"LoneContinuation", "\x80y", L"y"},
                      Utf8Case{"EmbeddedZero", std::string("a\0b", 3), units({'a', 0, 'b'})},
                      Utf8Case{"Empty", "", L""}),
    [](const auto& tc) { return std::string(tc.param.name); });

// UTF-32 to UTF-8, skipping units that are not code points.
class ConverterWideToUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ConverterWideToUtf8, SkipsInvalidUnits)
{
    EXPECT_EQ(GetParam().utf8, Converter::ConvertToUTF8String(GetParam().wide));
}

// The first skipped pair is C3 A9 widened byte by byte with its sign, which shows that the output
// of ConvertToWString is no input for this function. The others mark the edges: 0x10FFFF is kept,
// 0x110000 and the surrogates 0xD800 and 0xDFFF are not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConverterWideToUtf8,
    ::testing::Values(Utf8Case{"E9", "\xC3\xA9", units({0xE9})},
                      Utf8Case{"ByteWidenedUtf8IsNegativeAndSkipped", "", units({0xFFFFFFC3, 0xFFFFFFA9})},
                      Utf8Case{"SurrogateSkipped", "ab", units({'a', 0xD800, 'b'})},
                      Utf8Case{"LowSurrogateSkipped", "", units({0xDFFF})},
                      Utf8Case{"Above10FFFFSkipped", "", units({0x110000})},
                      Utf8Case{"Max", "\xF4\x8F\xBF\xBF", units({0x10FFFF})},
                      Utf8Case{"EmbeddedZero", std::string("a\0b", 3), units({'a', 0, 'b'})}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(ConverterUtf8, RoundTripsNonAsciiText)
{
    const std::string text = "Prüfung Ω 🎧 Ünïcode";
    EXPECT_EQ(text, Converter::ConvertToUTF8String(Converter::ConvertUTF8ToWString(text)));
}

struct FormatCase {
    const char* name;
    int value;
    std::string decimal;
    std::string hex;
    std::wstring wideHex;
};

void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConverterFormatters : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ConverterFormatters, FormatDigitsOnly)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(c.decimal, Converter::ConvertToFormattedStr(c.value));
    EXPECT_EQ(c.hex, Converter::ConvertToHexFormattedStr(c.value));
    EXPECT_EQ(c.wideHex, Converter::ConvertToHexFormattedWStr(c.value));
}

// Zero is where the two hex forms differ: the narrow one gives "0", the wide one an empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConverterFormatters,
    ::testing::Values(FormatCase{"Zero", 0, "0", "0", L""},
                      FormatCase{"Byte", 255, "255", "FF", L"FF"},
                      FormatCase{"Decimal1234", 1234, "1234", "4D2", L"4D2"},
                      FormatCase{"Hex4096", 4096, "4096", "1000", L"1000"},
                      FormatCase{"IntMax", INT_MAX, "2147483647", "7FFFFFFF", L"7FFFFFFF"},
                      // Outside the contract: widened with its sign, so no two's-complement digits.
                      FormatCase{"Negative", -1, "-1", "-1", L"-1"},
                      FormatCase{"IntMin", INT_MIN, "-2147483648", "-80000000", L"-80000000"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(ConverterToBoolean, TestsTheIndexedByteOnly)
{
    // Indexes 0 and 2 hold zero with a non-zero byte right after, so a read wider than one byte
    // would answer true there. 0x80 checks that the top bit counts as well.
    const unsigned char bytes[] = {0, 1, 0, 0x80};
    EXPECT_FALSE(Converter::ToBoolean(bytes, 0));
    EXPECT_TRUE(Converter::ToBoolean(bytes, 1));
    EXPECT_FALSE(Converter::ToBoolean(bytes, 2));
    EXPECT_TRUE(Converter::ToBoolean(bytes, 3));
}

} // namespace
