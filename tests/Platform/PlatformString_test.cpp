#include "PlatformString.h"

#include <gtest/gtest.h>

using qnl::platform::PlatformString;

namespace {

struct Utf8Case {
    const char* name;
    // A std::string and not a pointer, so that the EmbeddedZero row can carry its length past the
    // zero byte.
    std::string bytes;
    bool valid;
};

void PrintTo(const Utf8Case& c, std::ostream* out)
{
    *out << c.name;
}

class PlatformStringUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(PlatformStringUtf8, AcceptsOnlyWellFormedUtf8)
{
    const std::optional<PlatformString> s = PlatformString::fromUTF8(GetParam().bytes);
    EXPECT_EQ(GetParam().valid, s.has_value());
    // The check and the conversion must agree on every row, so callers may use either to decide
    // whether bytes are acceptable.
    EXPECT_EQ(GetParam().valid, PlatformString::isUTF8(GetParam().bytes));
    if (s) {
        EXPECT_EQ(GetParam().bytes, s->utf8());
    }
}

// Overlong spells "/" in two bytes where one is enough, Surrogate spells U+D800, and Above10FFFF
// spells U+110000, one past the last code point. All three follow the lead-and-continuation
// pattern, so looking at that pattern alone would let them through.
INSTANTIATE_TEST_SUITE_P(Cases, PlatformStringUtf8,
                         ::testing::Values(Utf8Case{"Ascii", "abc", true},
                                           Utf8Case{"TwoByte", "\xC3\xA9", true},
                                           Utf8Case{"FourByte", "\xF0\x9F\x8E\xA7", true},
                                           Utf8Case{"EmbeddedZero", std::string("a\0b", 3), true},
                                           Utf8Case{"Overlong", "\xC0\xAF", false},
                                           Utf8Case{"Surrogate", "\xED\xA0\x80", false},
                                           Utf8Case{"Above10FFFF", "\xF4\x90\x80\x80", false},
                                           Utf8Case{"Truncated", "\xE2\x82", false},
                                           Utf8Case{"LoneContinuation", "\x80", false},
                                           Utf8Case{"FF", "a\xFF", false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(PlatformString, Utf32DataIsLittleEndianFourBytesPerPoint)
{
    const PlatformString s = *PlatformString::fromCodePoints(U"A\U0001F3A7");
    // U+1F3A7 is stored lowest byte first, as A7 F3 01 00, and no byte order mark goes in front of
    // the data.
    const std::vector<unsigned char> expected = {0x41, 0, 0, 0, 0xA7, 0xF3, 0x01, 0};
    EXPECT_EQ(expected, *s.utf32LEData());
    EXPECT_EQ(s, *PlatformString::fromUTF32LE(expected.data(), expected.size()));
    // Seven bytes end in the middle of the second code point; the whole input is refused, and the
    // "A" before it is not returned.
    EXPECT_FALSE(PlatformString::fromUTF32LE(expected.data(), 7).has_value());
}

TEST(PlatformString, CStringFormsStopAtZero)
{
    EXPECT_FALSE(PlatformString::fromCString(nullptr).has_value());
    // The explicit length keeps the zero inside the text. utf8() then returns all four characters,
    // and utf8CString() only the two before the zero.
    const PlatformString s = *PlatformString::fromCodePoints(std::u32string(U"ab\0c", 4));
    EXPECT_EQ(std::string("ab\0c", 4), s.utf8());
    EXPECT_EQ("ab", s.utf8CString());
}

struct SuffixCase {
    const char* name;
    const char* text;
    const char* suffix;
    bool expected;
};

void PrintTo(const SuffixCase& c, std::ostream* out)
{
    *out << c.name;
}

class PlatformStringSuffix : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(PlatformStringSuffix, ComparesTheEndOfTheText)
{
    const SuffixCase& c = GetParam();
    EXPECT_EQ(c.expected, PlatformString::fromUTF8(c.text)->hasSuffix(*PlatformString::fromUTF8(c.suffix)));
}

// The comparison is plain text and knows nothing of path components, so "OtherVarnex.framework"
// matches as well. A caller that means a whole name has to put the slash into the suffix.
INSTANTIATE_TEST_SUITE_P(Cases, PlatformStringSuffix,
                         ::testing::Values(SuffixCase{"Exact", "/x/Varnex.framework", "Varnex.framework", true},
                                           SuffixCase{"InsideName", "/x/OtherVarnex.framework", "Varnex.framework", true},
                                           SuffixCase{"SdkIsNotSuite", "/x/VarnexSDK.framework", "Varnex.framework", false},
                                           SuffixCase{"CaseSensitive", "/x/varnex.framework", "Varnex.framework", false},
                                           SuffixCase{"TrailingSlash", "/x/Varnex.framework/", "Varnex.framework", false},
                                           SuffixCase{"LongerSuffix", "k", "Varnex.framework", false},
                                           SuffixCase{"EmptySuffix", "abc", "", true}),
                         [](const auto& tc) { return std::string(tc.param.name); });

} // namespace
