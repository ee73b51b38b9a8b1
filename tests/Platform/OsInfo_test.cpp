// The platform layer's os-release reading.

#include "platform/OsInfo.h"
#include "FixtureRootTest.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

namespace {

using PlatformSeam = qnl::test::FixtureRootTest;

// Each literal below is one line of a single release file, so good and bad lines are read together
// and a bad one must not spoil its neighbours. The carriage return after PRETTY_NAME has to vanish
// too.
TEST(PlatformOsRelease, ParsesQuotedValues)
{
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
    // Four keys with text plus EMPTY; the comment, the unterminated quote, the lower-case key and
    // the keyless line add nothing.
    EXPECT_EQ(4u + 1u, fields.size());
}

TEST_F(PlatformSeam, OsNameFallsBackThroughTheReleaseFiles)
{
    overrides->root = root.path();
    EXPECT_FALSE(qnl::platform::osName().empty()); // the kernel's name
    qnl::test::writeFile(root / "usr/lib/os-release", "NAME=Fallback\n");
    EXPECT_EQ("Fallback", qnl::platform::osName());
    // Searching backwards from position 0 can match only at the start, so 0 means "begins with".
    EXPECT_EQ(0u, qnl::platform::osVersion().rfind("kernel ", 0));
    // The file under usr/lib is still there, so this one has to win over it, and PRETTY_NAME over
    // NAME.
    qnl::test::writeFile(root / "etc/os-release", "NAME=Etc\nPRETTY_NAME=\"Etc Linux 3\"\nVERSION_ID=3\n");
    EXPECT_EQ("Etc Linux 3", qnl::platform::osName());
    EXPECT_EQ(0u, qnl::platform::osVersion().rfind("3 (kernel ", 0));
}

} // namespace
