// The platform layer's zone name, locale parsing and os-release reading.

#include "platform/Locale.h"
#include "platform/OsInfo.h"
#include "platform/TimeZone.h"
#include "TestUtils.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace {


// Gives each test an empty root and its own overrides; a test that needs them fills in the root or
// the environment itself.
class PlatformSeam : public ::testing::Test {
protected:
    qnl::test::TempDir root;
    qnl::test::ScopedOverrides overrides;
};

TEST_F(PlatformSeam, ZoneNameFromTz)
{
    // A leading colon goes first, then the zoneinfo folder:
    // ":/usr/share/zoneinfo/America/New_York" becomes "America/New_York". Text that is no path,
    // like XXX-5:30, passes unchanged, and a TZ with nothing left in it means UTC.
    const std::pair<const char*, const char*> cases[] = {
        {"Europe/Berlin", "Europe/Berlin"},
        {":Asia/Tokyo", "Asia/Tokyo"},
        {":/usr/share/zoneinfo/America/New_York", "America/New_York"},
        {"/usr/share/zoneinfo/right/UTC", "right/UTC"},
        {"XXX-5:30", "XXX-5:30"},
        {"", "UTC"},
        {":", "UTC"},
    };
    for (const auto& [tz, name] : cases) {
        overrides->environment = qnl::test::Environment{{"TZ", tz}};
        EXPECT_EQ(name, qnl::platform::zoneName({0, 0})) << '"' << tz << '"';
    }
}

TEST_F(PlatformSeam, ZoneNameFromLocaltimeLink)
{
    // TZ has to be absent here, not empty: an empty value would already answer UTC and the link
    // would not be looked at.
    overrides->environment = qnl::test::Environment{};
    overrides->root = root.path();
    qnl::test::writeFile(root / "usr/share/zoneinfo/Europe/Paris", "TZif");
    // Makes the etc folder that the symlink below is placed in.
    qnl::test::writeFile(root / "etc/.keep", "");
    // The target is relative and resolves from etc, so it stays within the test's root.
    ASSERT_EQ(0, ::symlink("../usr/share/zoneinfo/Europe/Paris", (root / "etc/localtime").c_str()));
    EXPECT_EQ("Europe/Paris", qnl::platform::zoneName({0, 0}));
}

TEST_F(PlatformSeam, ZoneNameFallsBackToAbbreviation)
{
    // No link below the root: the name is the zone's abbreviation in this process.
    overrides->environment = qnl::test::Environment{};
    overrides->root = root.path();
    const char* old = std::getenv("TZ");
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved = old != nullptr ? old : "";
    ::setenv("TZ", "QQQ-3", 1);
    // In QQQ-3 the letters are the abbreviation and -3 the offset, three hours east of UTC. The
    // real environment is changed because the C library takes the abbreviation from there.
    EXPECT_EQ("QQQ", qnl::platform::zoneName({0, 0}));
    // An unset TZ must be unset again, not set to "", which would mean UTC to later tests in this
    // process.
    if (old != nullptr)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

struct ParseCase {
    const char* name;
    const char* language;
    const char* region;
    const char* identifier;
};

TEST(PlatformLocale, ParsesLocaleNames)
{
    // Encoding and modifier are cut off wherever they stand: sr_RS.UTF-8@latin leaves sr_RS. C and
    // POSIX name no language, and without a language a region alone, as in _GB, is dropped as
    // well.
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
    // The list is split at colons, keeps its order and uses hyphens for underscores:
    // "en_GB.UTF-8:fr" gives en-GB, then fr. Empty items and C or POSIX vanish, so a list may end
    // up empty.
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
    overrides->environment = qnl::test::Environment{};
    EXPECT_TRUE(qnl::platform::preferredLanguages().empty());
}

TEST(PlatformOsRelease, ParsesQuotedValues)
{
    // Covers both quote styles, backslash escapes, a carriage return at the line end and lines
    // that must be skipped: a comment, an unclosed quote, a lower-case key and a missing key.
    const auto fields = qnl::platform::parseOsRelease(
        "# comment\n"
        "NAME=\"Debian GNU/Linux\"\n"
        "VERSION_ID='12'\n"
        "ID=debian\n"
        "PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME\"\r\n"
        "BROKEN=\"unterminated\n"
        "lower=x\n"
        "=nokey\n"
        "EMPTY=\n");
    EXPECT_EQ("Debian GNU/Linux", fields.at("NAME"));
    EXPECT_EQ("12", fields.at("VERSION_ID"));
    EXPECT_EQ("debian", fields.at("ID"));
    EXPECT_EQ("Say \"hi\" $HOME", fields.at("PRETTY_NAME"));
    EXPECT_EQ("", fields.at("EMPTY"));
    EXPECT_EQ(0u, fields.count("BROKEN"));
    EXPECT_EQ(0u, fields.count("lower"));
    // Four filled keys and EMPTY; the total also proves that neither the comment nor "=nokey" left
    // an entry.
    EXPECT_EQ(4u + 1u, fields.size());
}

TEST_F(PlatformSeam, OsNameFallsBackThroughTheReleaseFiles)
{
    overrides->root = root.path();
    EXPECT_FALSE(qnl::platform::osName().empty()); // the kernel's name
    qnl::test::writeFile(root / "usr/lib/os-release", "NAME=Fallback\n");
    EXPECT_EQ("Fallback", qnl::platform::osName());
    // rfind with position 0 matches only at the start, so 0 means the text begins with "kernel ";
    // the file has no VERSION_ID to put before it.
    EXPECT_EQ(0u, qnl::platform::osVersion().rfind("kernel ", 0));
    // Both files exist from here on: the one in etc wins, and PRETTY_NAME goes before NAME.
    qnl::test::writeFile(root / "etc/os-release", "NAME=Etc\nPRETTY_NAME=\"Etc Linux 3\"\nVERSION_ID=3\n");
    EXPECT_EQ("Etc Linux 3", qnl::platform::osName());
    EXPECT_EQ(0u, qnl::platform::osVersion().rfind("3 (kernel ", 0));
}

} // namespace
