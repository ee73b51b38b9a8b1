#include "MacHelperUtils.h"
#include "MacHelperUtilsInternal.h"
#include "CaseName.h"

#include <gtest/gtest.h>

#include <string>

using qnl::platform::PlatformString;

namespace {

std::optional<PlatformString> text(const std::u32string& points)
{
    return PlatformString::fromCodePoints(points);
}

TEST(MacHelperUtils, NilStringAnswersFalseAndKeepsOutputs)
{
    // Filled beforehand so that a conversion that clears its output before failing would be
    // noticed.
    std::wstring wide = L"kept";
    std::string narrow = "kept";
    EXPECT_FALSE(MacHelperUtils::ConvertNSStringToWString(std::nullopt, wide));
    EXPECT_FALSE(MacHelperUtilsInternal::ConvertNSStringToString(std::nullopt, narrow));
    EXPECT_EQ(L"kept", wide);
    EXPECT_EQ("kept", narrow);
}

TEST(MacHelperUtils, EmptyStringReplacesOutputs)
{
    std::wstring wide = L"old";
    std::string narrow = "old";
    EXPECT_TRUE(MacHelperUtils::ConvertNSStringToWString(PlatformString(), wide));
    EXPECT_TRUE(MacHelperUtilsInternal::ConvertNSStringToString(PlatformString(), narrow));
    EXPECT_EQ(L"", wide);
    EXPECT_EQ("", narrow);
}

struct WideCase {
    const char* name;
    std::u32string points;
};

void PrintTo(const WideCase& c, std::ostream* out)
{
    *out << c.name;
}

class MacHelperUtilsWide : public ::testing::TestWithParam<WideCase> {};

// Wide text goes to a platform string and back unit for unit, embedded zeros included.
TEST_P(MacHelperUtilsWide, RoundTrips)
{
    const std::u32string& points = GetParam().points;
    // Copies one code point into one wchar_t, so U+1F3A7 needs a wchar_t of 32 bits.
    const std::wstring wide(points.begin(), points.end());
    const std::optional<PlatformString> s = MacHelperUtils::ConvertWStringToNSString(wide);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(points, s->codePoints());
    // Old content shows that the result replaces the output and is not appended.
    std::wstring back = L"previous content";
    ASSERT_TRUE(MacHelperUtils::ConvertNSStringToWString(s, back));
    EXPECT_EQ(wide, back);
}

// The last argument turns each name into the test's suffix, so names may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MacHelperUtilsWide,
                         ::testing::Values(WideCase{"Ascii", U"Varnex.framework"},
                                           WideCase{"NonAscii", U"Pr\u00FCfung \u03A9 \U0001F3A7"},
                                           WideCase{"EmbeddedZero", std::u32string(U"a\0b", 3)},
                                           WideCase{"Empty", U""}),
                         [](const auto& tc) { return std::string(tc.param.name); });

struct InvalidUnit {
    const char* name;
    unsigned unit;
};

void PrintTo(const InvalidUnit& c, std::ostream* out)
{
    *out << c.name;
}

class MacHelperUtilsInvalidWide : public ::testing::TestWithParam<InvalidUnit> {};

TEST_P(MacHelperUtilsInvalidWide, IsNil)
{
    const std::wstring wide = {L'a', static_cast<wchar_t>(GetParam().unit), L'b'};
    EXPECT_FALSE(MacHelperUtils::ConvertWStringToNSString(wide).has_value());
}

INSTANTIATE_TEST_SUITE_P(Units, MacHelperUtilsInvalidWide,
                         ::testing::Values(InvalidUnit{"FirstSurrogate", 0xD800u},
                                           InvalidUnit{"LastSurrogate", 0xDFFFu},
                                           InvalidUnit{"PastUnicode", 0x110000u},
                                           InvalidUnit{"SignExtendedByte", 0xFFFFFFE9u},
                                           InvalidUnit{"Negative", 0x80000000u}),
                         qnl::test::RowName());

TEST(MacHelperUtils, NarrowToPlatformStopsAtFirstZeroByte)
{
    // The length 5 keeps the zero and "cd" in the input.
    const std::optional<PlatformString> s = MacHelperUtilsInternal::ConvertStringToNSString(std::string("ab\0cd", 5));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(U"ab", s->codePoints());
}

TEST(MacHelperUtils, NarrowToPlatformReadsUtf8)
{
    const std::optional<PlatformString> s = MacHelperUtilsInternal::ConvertStringToNSString("Pr\xC3\xBC" "f");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(U"Pr\u00FCf", s->codePoints());
}

TEST(MacHelperUtils, NarrowThatIsNotUtf8IsNil)
{
    // The byte 0xFF occurs nowhere in valid UTF-8.
    EXPECT_FALSE(MacHelperUtilsInternal::ConvertStringToNSString("a\xFF").has_value());
}

TEST(MacHelperUtils, PlatformToNarrowStopsAtU0000)
{
    std::string narrow;
    // Of seven code points only two come before the zero; they become three bytes, as U+00E9 takes
    // two.
    ASSERT_TRUE(MacHelperUtilsInternal::ConvertNSStringToString(text(std::u32string(U"\u00E9x\0tail", 7)), narrow));
    EXPECT_EQ("\xC3\xA9x", narrow);
}

} // namespace
