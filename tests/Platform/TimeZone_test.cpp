// The platform layer's zone name: TZ, the localtime link, the abbreviation.

#include "platform/TimeZone.h"
#include "FixtureRootTest.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace {

using PlatformSeam = qnl::test::FixtureRootTest;

TEST_F(PlatformSeam, ZoneNameFromTz)
{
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
    overrides->environment = qnl::test::Environment{};
    overrides->root = root.path();
    qnl::test::writeFile(root / "usr/share/zoneinfo/Europe/Paris", "TZif");
    qnl::test::writeFile(root / "etc/.keep", "");
    ASSERT_EQ(0, ::symlink("../usr/share/zoneinfo/Europe/Paris", (root / "etc/localtime").c_str()));
    EXPECT_EQ("Europe/Paris", qnl::platform::zoneName({0, 0}));
}

TEST_F(PlatformSeam, ZoneNameFallsBackToAbbreviation)
{
    // A plain zone file that no zone of the folder matches, and no record of its name: the
    // name is the zone's abbreviation in this process.
    overrides->environment = qnl::test::Environment{};
    overrides->root = root.path();
    qnl::test::writeFile(root / "etc/localtime", "TZif2 of no zone in the folder");
    const char* old = std::getenv("TZ");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("TZ", "QQQ-3", 1);
    EXPECT_EQ("QQQ", qnl::platform::zoneName({0, 0}));
    if (old != nullptr)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace
