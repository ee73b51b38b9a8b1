#include "Host.h"
#include "Kernel.h"
#include "Seam.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>

using qnl::platform::Seam;

namespace {

class FakeKernel final : public qnl::platform::KernelSource {
public:
    qnl::platform::KernelIdentity value;
    qnl::platform::KernelIdentity identity() const override { return value; }
};

class HostNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        Seam::setRoot(dir.path());
        qnl::platform::setKernelSource(&kernel);
    }
    void TearDown() override
    {
        qnl::platform::setKernelSource(nullptr);
        Seam::setRoot("/");
    }

    qnl::test::TempDir dir;
    FakeKernel kernel;
};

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

class DnsDomain : public HostNames, public ::testing::WithParamInterface<DomainCase> {};

const DomainCase kDomainCases[] = {
    {"SearchFirstEntry", "nameserver 10.0.0.1\nsearch corp.example.com example.com\n", "box", "corp.example.com"},
    {"DomainLine", "domain lab.example.org\nnameserver 10.0.0.1\n", "box", "lab.example.org"},
    {"LastSearchLineWins", "search first.example\nsearch second.example third.example\n", "box",
     "second.example"},
    {"DomainAfterSearchWins", "search first.example\ndomain second.example\n", "box", "second.example"},
    {"SearchAfterDomainWins", "domain first.example\nsearch\tsecond.example\n", "box", "second.example"},
    {"FinalDotDropped", "search example.com.\n", "box", "example.com"},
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

    qnl::test::writeFile(dir / "etc/machine-info", "PRETTY_HOSTNAME=\n");
    EXPECT_EQ("box.example.com", qnl::platform::computerName());

    qnl::test::writeFile(dir / "etc/machine-info", "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ann's Laptop\"\n");
    EXPECT_EQ("Ann's Laptop", qnl::platform::computerName());
    EXPECT_EQ("box.example.com", qnl::platform::hostName());
}

TEST_F(HostNames, UnknownHostName)
{
    EXPECT_EQ(std::nullopt, qnl::platform::hostName());
    EXPECT_EQ(std::nullopt, qnl::platform::computerName());
}

} // namespace
