// The platform layer's locale parsing and preferred languages.

#include "platform/Locale.h"
#include "FixtureRootTest.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

namespace {

using PlatformSeam = qnl::test::FixtureRootTest;

// A locale name and the three parts it must yield; an empty string means that the part is absent.
struct ParseCase {
    const char* name;
    const char* language;
    const char* region;
    const char* identifier;
};

TEST(PlatformLocale, ParsesLocaleNames)
{
    // The codeset after the dot and the modifier after the @ are dropped, so sr_RS.UTF-8@latin
    // gives sr, RS and sr_RS. C and POSIX name no language. Without a language the region is
    // dropped too, as _GB shows.
    const ParseCase cases[] = {
        {"en_GB.UTF-8", "en", "GB", "en_GB"},
        {"de_DE@euro", "de", "DE", "de_DE"},
        {"sr_RS.UTF-8@latin", "sr", "RS", "sr_RS"},
        {"fr", "fr", "", "fr"},
        {"C", "", "", ""},
        {"C.UTF-8", "", "", ""},
        {"POSIX", "", "", ""},
        {"", "", "", ""},
        {"_GB", "", "", ""},
    };
    for (const ParseCase& c : cases) {
        const qnl::platform::LocaleInfo info = qnl::platform::parseLocaleName(c.name);
        EXPECT_EQ(c.language, info.language) << c.name;
        EXPECT_EQ(c.region, info.region) << c.name;
        EXPECT_EQ(c.identifier, info.identifier) << c.name;
    }
}

TEST_F(PlatformSeam, PreferredLanguagesFromLanguage)
{
    // The value is a list separated by colons, in order of preference. Underscores become hyphens,
    // and empty items, C and POSIX are skipped, so "::de:" leaves only de.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"en_GB.UTF-8:fr", {"en-GB", "fr"}},
        {"zh_Hant_TW", {"zh-Hant-TW"}},
        {"::de:", {"de"}},
        {"C:POSIX", {}},
        {"", {}},
    };
    for (const auto& [value, expected] : cases) {
        overrides->environment = qnl::test::Environment{{"LANGUAGE", value}};
        EXPECT_EQ(expected, qnl::platform::preferredLanguages()) << value;
    }
    // Here LANGUAGE is not set at all, unlike the empty value in the last case.
    overrides->environment = qnl::test::Environment{};
    EXPECT_TRUE(qnl::platform::preferredLanguages().empty());
}

} // namespace
