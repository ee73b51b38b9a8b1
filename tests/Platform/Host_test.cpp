/*
 * Checks how the machine's domain, names and system version are worked out from configuration
 * files, with the kernel's own answers as a further source. The fixture points the file root at a
 * temporary folder and replaces the kernel with a fake, so each test decides what both sources
 * say. A file that is missing, holds no usable value or is not a regular file makes the lookup
 * move on to the next source. When none has an answer, the result is an empty optional.
 */
#include "platform/Host.h"
#include "platform/Kernel.h"
#include "platform/OsInfo.h"
#include "Fakes.h"
#include "TestUtils.h"
#include "ScopedOverrides.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>

#include <sys/stat.h>

namespace fs = boost::filesystem;

using qnl::test::FakeKernel;

namespace {


// overrides keeps a pointer to kernel. It is declared last and so destroyed first, while the fake
// still exists.
class HostNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        overrides->root = dir.path();
        overrides->kernel = &kernel;
    }

    qnl::test::TempDir dir;
    FakeKernel kernel;
    qnl::test::ScopedOverrides overrides;
};

// One resolver file and host name, with the domain they must give together.
struct DomainCase {
    const char* label;
    std::optional<std::string> resolvConf; // no file when empty
    std::string hostName;
    std::optional<std::string> expected;
};

// Case labels in test output, not bytes.
void PrintTo(const DomainCase& c, std::ostream* os)
{
    *os << c.label;
}

// Takes the temporary root and fake kernel from HostNames and adds the case as a parameter.
class DnsDomain : public HostNames, public ::testing::WithParamInterface<DomainCase> {};

// The last search or domain line wins, whichever keyword it uses, and only its first entry counts.
// One final dot is dropped. If no valid domain remains, the host name after its first dot is used:
// "search .." with box.right.example gives right.example. A host name of plain box has nothing
// after a dot, so those cases show that a rejected line yields no domain at all.
const DomainCase kDomainCases[] = {
    {"SearchFirstEntry", "nameserver 10.0.0.1\nsearch corp.example.com example.com\n", "box", "corp.example.com"},
    {"DomainLine", "domain lab.example.org\nnameserver 10.0.0.1\n", "box", "lab.example.org"},
    {"LastSearchLineWins", "search first.example\nsearch second.example third.example\n", "box",
     "second.example"},
    {"DomainAfterSearchWins", "search first.example\ndomain second.example\n", "box", "second.example"},
    {"SearchAfterDomainWins", "domain first.example\nsearch\tsecond.example\n", "box", "second.example"},
    {"FinalDotDropped", "search example.com.\n", "box", "example.com"},
    {"EmptyLabelsAreNoDomain", "search ..\n", "box.right.example", "right.example"},
    {"LeadingDotIsNoDomain", "domain .example.com\n", "box", std::nullopt},
    {"RootDomainIsNoneSoTheHostNameDecides", "nameserver 127.0.0.53\nsearch .\n", "box.home.arpa", "home.arpa"},
    {"CommentsAndIndentedKeywordsIgnored", "# search wrong.example\n; domain wrong.example\n  search wrong.example\n",
     "box.right.example", "right.example"},
    {"KeywordNeedsAWordOfItsOwn", "searching wrong.example\n", "box", std::nullopt},
    {"EmptySearchLineGivesNoDomain", "search\n", "box", std::nullopt},
    {"NoFileUsesTheHostNameAfterItsFirstDot", std::nullopt, "box.eu.example.com", "eu.example.com"},
    {"NoFileAndNoDotIsNoDomain", std::nullopt, "box", std::nullopt},
    {"HostNameEndingInItsOnlyDotIsNoDomain", std::nullopt, "box.", std::nullopt},
    {"NoFileAndNoHostName", std::nullopt, "", std::nullopt},
};

TEST_P(DnsDomain, FromTheResolverElseTheHostName)
{
    const DomainCase& c = GetParam();
    // An empty optional means that the file is never made, which differs from a file without a
    // useful line.
    if (c.resolvConf)
        qnl::test::writeFile(dir / "etc/resolv.conf", *c.resolvConf);
    kernel.value.nodeName = c.hostName;
    EXPECT_EQ(c.expected, qnl::platform::dnsDomainName());
}

INSTANTIATE_TEST_SUITE_P(Cases, DnsDomain, ::testing::ValuesIn(kDomainCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(HostNames, ComputerNameIsThePrettyNameElseTheHostName)
{
    kernel.value.nodeName = "box.example.com";
    EXPECT_EQ("box.example.com", qnl::platform::computerName());

    // A key that is present but has an empty value counts as no pretty name.
    qnl::test::writeFile(dir / "etc/machine-info", "PRETTY_HOSTNAME=\n");
    EXPECT_EQ("box.example.com", qnl::platform::computerName());

    qnl::test::writeFile(dir / "etc/machine-info", "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ann's Laptop\"\n");
    EXPECT_EQ("Ann's Laptop", qnl::platform::computerName());
    // The pretty name changes only computerName; hostName still reports the kernel's node name.
    EXPECT_EQ("box.example.com", qnl::platform::hostName());
}

// The fake kernel is left as constructed and there is no machine-info file, so neither function
// has a source to use.
TEST_F(HostNames, UnknownHostName)
{
    EXPECT_EQ(std::nullopt, qnl::platform::hostName());
    EXPECT_EQ(std::nullopt, qnl::platform::computerName());
}

// A FIFO without a writer, a folder or a device at a configuration file's path is no file:
// the answer comes at once, from the next source, as when the file is missing.
TEST_F(HostNames, WhatIsNoRegularFileIsReadAsMissing)
{
    kernel.value.nodeName = "box.eu.example.com";
    kernel.value.name = "Linux";
    kernel.value.release = "6.1.0";
    // This is the second place for os-release, read when the one under etc gives nothing. The
    // version expected below joins its VERSION_ID with the kernel's release.
    qnl::test::writeFile(dir / "usr/lib/os-release", "NAME=Vendor\nVERSION_ID=12\n");
    fs::create_directories(dir / "etc");
    for (const char* kind : {"fifo", "folder", "device"}) {
        for (const char* file : {"etc/resolv.conf", "etc/machine-info", "etc/os-release"}) {
            const std::string path = dir / file;
            // Clears the entry of the round before, since mkfifo and create_symlink fail on an
            // existing path. For the device round's symlink, this removes the link and not its
            // target.
            fs::remove_all(path);
            if (std::string(kind) == "fifo")
                ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644));
            else if (std::string(kind) == "folder")
                fs::create_directories(path + "/x");
            else
                fs::create_symlink("/dev/zero", path);
        }
        // Each kind would do harm if simply opened and read: a FIFO without a writer blocks the
        // open, a folder cannot be read, and /dev/zero never reaches an end.
        EXPECT_EQ("eu.example.com", qnl::platform::dnsDomainName()) << kind;
        EXPECT_EQ("box.eu.example.com", qnl::platform::computerName()) << kind;
        EXPECT_EQ("Vendor", qnl::platform::osName()) << kind;
        EXPECT_EQ("12 (kernel 6.1.0)", qnl::platform::osVersion()) << kind;
    }
}

} // namespace
