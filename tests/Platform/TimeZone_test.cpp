// The platform layer's zone name: TZ, the localtime link, /etc/timezone, a zone file by its
// bytes, the abbreviation.

#include "platform/TimeZone.h"
#include "FixtureRootTest.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

using PlatformSeam = qnl::test::FixtureRootTest;

TEST_F(PlatformSeam, ZoneNameFromTz)
{
    // A leading colon is dropped, and a path into the zoneinfo folder shrinks to the part below
    // it. XXX-5:30 is a POSIX rule and not a zone file, so it comes back unchanged. An empty TZ or
    // a lone colon means UTC, unlike a TZ that is not set.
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
    // Without TZ in the environment the localtime link decides.
    overrides->environment = qnl::test::Environment{};
    overrides->root = root.path();
    qnl::test::writeFile(root / "usr/share/zoneinfo/Europe/Paris", "TZif");
    // symlink() makes no folders, so this file is there to bring etc into being first.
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
    // The contents start with the TZif magic, so this passes for a zone file, yet its bytes equal
    // those of no zone.
    qnl::test::writeFile(root / "etc/localtime", "TZif2 of no zone in the folder");
    // The abbreviation comes from the C library, which reads the real environment and not the
    // overrides, so the process's own TZ has to change for a moment.
    const char* old = std::getenv("TZ");
    // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string saved = old != nullptr ? old : "";
    ::setenv("TZ", "QQQ-3", 1);
    // The rule QQQ-3 has the abbreviation QQQ. The check is an EXPECT, so a mismatch does not skip
    // the lines below that put the old TZ back and have the C library read it again.
    EXPECT_EQ("QQQ", qnl::platform::zoneName({0, 0}));
    if (old != nullptr)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// A zoneinfo folder of small stand-ins for zone files (what matters here is the magic and
// the bytes), laid out as Debian's tzdata is: aliases are links, posix/ links back to the
// zones, right/ holds files of its own.
void writeZoneinfo(const qnl::test::TempDir& root)
{
    namespace fs = std::filesystem;
    const std::string zoneinfo = root / "usr/share/zoneinfo";
    // The contents include the zone's own name, so no two of these files have the same bytes and a
    // copy can be traced back to one zone.
    for (const char* zone : {"Europe/Paris", "Asia/Kathmandu", "Asia/Kolkata", "Etc/UTC", "America/New_York"})
        qnl::test::writeFile(zoneinfo + "/" + zone, std::string("TZif2 ") + zone);
    qnl::test::writeFile(zoneinfo + "/right/Europe/Paris", "TZif2 Europe/Paris with leap seconds");
    // A real member of the folder without the TZif magic, for the rows where a path leads to
    // something that is no zone.
    qnl::test::writeFile(zoneinfo + "/zone.tab", "FR\t+4852+00220\tEurope/Paris\n");
    // US and posix hold nothing but links, so no file written above has created them.
    fs::create_directories(zoneinfo + "/US");
    fs::create_directories(zoneinfo + "/posix");
    fs::create_directories(root / "etc/alternatives");
    // A target is relative to the folder its link lies in: Asia/Calcutta points to its neighbour
    // Kolkata, while US/Eastern has to climb out of US first. The posix entries link whole
    // folders, so posix/Europe/Paris is reached through a linked folder.
    const std::pair<const char*, const char*> links[] = {
        {"UTC", "Etc/UTC"},
        {"Universal", "Etc/UTC"},
        {"Asia/Calcutta", "Kolkata"},
        {"US/Eastern", "../America/New_York"},
        {"posixrules", "America/New_York"},
        {"posix/Europe", "../Europe"},
        {"posix/Asia", "../Asia"},
    };
    for (const auto& [link, target] : links)
        fs::create_symlink(target, zoneinfo + "/" + link);
    // The second hop for a localtime that links to alternatives/localtime. From etc/alternatives
    // two steps up lead to the fixture's root.
    fs::create_symlink("../../usr/share/zoneinfo/Asia/Kathmandu", root / "etc/alternatives/localtime");
}

// The three localtime columns all create the same path, so a row sets at most one of them. With
// all three null there is no /etc/localtime.
struct ZoneCase {
    const char* name;
    const char* tz;            // none: TZ is not set
    // Goes into the link as it stands. An absolute target gets no fixture root in front, so the
    // kernel, following it, would end up in the machine's own folder.
    const char* localtimeLink; // /etc/localtime as a link to this
    const char* localtimeCopy; // /etc/localtime as a copy of this zone of the folder
    // For contents that no zone of the folder has, such as an outdated copy or a file without the
    // magic.
    const char* localtimeBytes;
    const char* timezone; // /etc/timezone
    // The name as spelled, not as links inside the folder resolve: US/Eastern stays US/Eastern.
    // Dot steps are worked out, so Europe/../Asia/./Kathmandu becomes Asia/Kathmandu, but
    // Europe/Paris/../Paris fails because Paris is a file and cannot be stepped out of.
    const char* expected;
};

void PrintTo(const ZoneCase& c, std::ostream* os)
{
    *os << c.name;
}

// A TZ that is set but names no zone gives UTC and does not fall through: TzMissingZone has a good
// localtime link and still expects UTC. A broken link likewise ignores /etc/timezone. For a plain
// file the record counts when its zone has the same bytes; otherwise the zone with equal bytes
// wins, as Europe/Paris does over a recorded Asia/Kathmandu. When no zone matches, as with the
// 2019 copy, the recorded name is used. Without a zone file in /etc/localtime the record alone is
// not enough.
const ZoneCase kZoneCases[] = {
    // TZ, which wins over /etc/localtime.
    {"TzName", "Europe/Paris", "/usr/share/zoneinfo/Asia/Kathmandu", nullptr, nullptr, nullptr, "Europe/Paris"},
    {"TzColonName", ":Europe/Paris", nullptr, nullptr, nullptr, nullptr, "Europe/Paris"},
    {"TzPath", "/usr/share/zoneinfo/Europe/Paris", nullptr, nullptr, nullptr, nullptr, "Europe/Paris"},
    {"TzPathIntoPosix", ":/usr/share/zoneinfo/posix/Asia/Kathmandu", nullptr, nullptr, nullptr, nullptr,
     "posix/Asia/Kathmandu"},
    {"TzRight", "right/Europe/Paris", nullptr, nullptr, nullptr, nullptr, "right/Europe/Paris"},
    {"TzAlias", "US/Eastern", nullptr, nullptr, nullptr, nullptr, "US/Eastern"},
    {"TzPosixrules", "posixrules", nullptr, nullptr, nullptr, nullptr, "posixrules"},
    {"TzDotDotInside", "Europe/../Asia/./Kathmandu", nullptr, nullptr, nullptr, nullptr, "Asia/Kathmandu"},
    {"TzDotDotOutAndBackIn", "../zoneinfo/Europe/Paris", nullptr, nullptr, nullptr, nullptr, "Europe/Paris"},
    {"TzDotDotOutOfTheFolder", "../../../../etc/alternatives/localtime", nullptr, nullptr, nullptr, nullptr, "UTC"},
    {"TzMissingZone", "Europe/Nowhere", "/usr/share/zoneinfo/Europe/Paris", nullptr, nullptr, nullptr, "UTC"},
    {"TzMissingPath", "/usr/share/zoneinfo/Europe/Nowhere", nullptr, nullptr, nullptr, nullptr, "UTC"},
    {"TzFolder", "Europe", nullptr, nullptr, nullptr, nullptr, "UTC"},
    {"TzTrailingSlash", "Europe/Paris/", nullptr, nullptr, nullptr, nullptr, "UTC"},
    {"TzDotDotAfterAFile", "Europe/Paris/../Paris", nullptr, nullptr, nullptr, nullptr, "UTC"},
    {"TzNoZoneFile", "zone.tab", nullptr, nullptr, nullptr, nullptr, "UTC"},
    {"TzAbbreviationWithoutOffset", "JST", nullptr, nullptr, nullptr, nullptr, "UTC"},
    {"TzBlankBeforeOffset", "EST 5", nullptr, nullptr, nullptr, nullptr, "UTC"},
    {"TzBlankAfterSign", "EST+ 5", nullptr, nullptr, nullptr, nullptr, "EST+ 5"},
    {"TzPosixRule", "CET-1CEST", nullptr, nullptr, nullptr, nullptr, "CET-1CEST"},
    {"TzQuotedPosixRule", "<+0545>-5:45", nullptr, nullptr, nullptr, nullptr, "<+0545>-5:45"},
    {"TzEmpty", "", "/usr/share/zoneinfo/Europe/Paris", nullptr, nullptr, nullptr, "UTC"},
    // /etc/localtime as a link.
    {"LinkAbsolute", nullptr, "/usr/share/zoneinfo/Europe/Paris", nullptr, nullptr, nullptr, "Europe/Paris"},
    {"LinkRelative", nullptr, "../usr/share/zoneinfo/Asia/Kathmandu", nullptr, nullptr, nullptr, "Asia/Kathmandu"},
    {"LinkChained", nullptr, "alternatives/localtime", nullptr, nullptr, nullptr, "Asia/Kathmandu"},
    {"LinkToAlias", nullptr, "../usr/share/zoneinfo/US/Eastern", nullptr, nullptr, nullptr, "US/Eastern"},
    {"LinkIntoPosix", nullptr, "/usr/share/zoneinfo/posix/Europe/Paris", nullptr, nullptr, nullptr,
     "posix/Europe/Paris"},
    {"LinkIntoRight", nullptr, "/usr/share/zoneinfo/right/Europe/Paris", nullptr, nullptr, nullptr,
     "right/Europe/Paris"},
    {"LinkWithDotDot", nullptr, "/usr/share/zoneinfo/Europe/../Asia/Kathmandu", nullptr, nullptr, nullptr,
     "Asia/Kathmandu"},
    {"LinkToMissingZone", nullptr, "/usr/share/zoneinfo/Europe/Nowhere", nullptr, nullptr, "Europe/Paris\n", "UTC"},
    {"LinkToNoZoneFile", nullptr, "/usr/share/zoneinfo/zone.tab", nullptr, nullptr, nullptr, "UTC"},
    {"LinkToItself", nullptr, "localtime", nullptr, nullptr, nullptr, "UTC"},
    // /etc/localtime as a plain file.
    {"CopyNamedByTheRecord", nullptr, nullptr, "Asia/Kathmandu", nullptr, "Asia/Kathmandu\n", "Asia/Kathmandu"},
    {"CopyRecordedAsAnAlias", nullptr, nullptr, "America/New_York", nullptr, "US/Eastern\n", "US/Eastern"},
    {"CopyWithoutRecord", nullptr, nullptr, "Asia/Kathmandu", nullptr, nullptr, "Asia/Kathmandu"},
    {"CopyOfUtcWithoutRecord", nullptr, nullptr, "Etc/UTC", nullptr, nullptr, "Etc/UTC"},
    {"CopyOfAZoneWithAnAlias", nullptr, nullptr, "Asia/Kolkata", nullptr, nullptr, "Asia/Kolkata"},
    {"CopyOfAnotherZoneThanRecorded", nullptr, nullptr, "Europe/Paris", nullptr, "Asia/Kathmandu\n",
     "Europe/Paris"},
    {"CopyRecordedAsAMissingZone", nullptr, nullptr, "Europe/Paris", nullptr, "Europe/Nowhere\n", "Europe/Paris"},
    {"CopyOlderThanTheFolder", nullptr, nullptr, nullptr, "TZif2 Europe/Paris of 2019", "Europe/Paris\n",
     "Europe/Paris"},
    {"NoZoneFile", nullptr, nullptr, nullptr, "not a zone file", "Europe/Paris\n", "UTC"},
    {"NoLocaltime", nullptr, nullptr, nullptr, nullptr, "Europe/Paris\n", "UTC"},
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class ZoneNames : public qnl::test::FixtureRootTest, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(ZoneNames, NameTheZoneTheClockRunsOn)
{
    const ZoneCase& c = GetParam();
    // Has to come first: it creates the etc folder that the link below needs and the zones that
    // localtimeCopy is read from.
    writeZoneinfo(root);
    overrides->root = root.path();
    // Null and "" differ here: null leaves TZ out of the environment, while "" sets it to an empty
    // value, which means UTC.
    overrides->environment =
        c.tz != nullptr ? qnl::test::Environment{{"TZ", c.tz}} : qnl::test::Environment{};
    const std::string localtime = root / "etc/localtime";
    if (c.localtimeLink != nullptr) {
        ASSERT_EQ(0, ::symlink(c.localtimeLink, localtime.c_str()));
    }
    if (c.localtimeCopy != nullptr)
        qnl::test::writeFile(localtime, qnl::test::readFile(root / "usr/share/zoneinfo/" + c.localtimeCopy));
    if (c.localtimeBytes != nullptr)
        qnl::test::writeFile(localtime, c.localtimeBytes);
    if (c.timezone != nullptr)
        qnl::test::writeFile(root / "etc/timezone", c.timezone);
    EXPECT_EQ(c.expected, qnl::platform::zoneName({0, 0}));
}

// The row's name ends up in the test's name, so a single form can be picked with a filter, such as
// one ending in /LinkChained.
INSTANTIATE_TEST_SUITE_P(Forms, ZoneNames, ::testing::ValuesIn(kZoneCases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
