/*
 * Checks how physical network interfaces get the fixed names en0 to en4, and how those names are
 * attached to the list of addresses. Most tests build a small /sys/class/net tree under a
 * temporary root, from which the names are worked out. The address tests also replace the system's
 * address list with a fake, then look at what interfaceAddresses adds to each entry. The last two
 * tests use no overrides and read the real system, one of them in a child process with its own
 * network namespace.
 */
#include "platform/NetworkInterfaces.h"
#include "TestUtils.h"
#include "ScopedOverrides.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include <net/if.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>

#include <map>
#include <optional>
#include <string>
#include <vector>

using qnl::platform::AddressFamily;
using qnl::platform::InterfaceAddress;

namespace {

// Selects the entries that buildNet makes. Wired, Wifi and OldWifi get a device link and so count
// as physical. Wifi and VirtualWifi get phy80211, and OldWifi gets the wireless folder instead.
enum Kind { Virtual, Wired, Wifi, OldWifi, VirtualWifi };

struct Interface {
    std::string name;
    std::optional<int> index; // no ifindex file when empty
    Kind kind;
};

// /sys/class/net/IF as the kernel lays it out, reduced to what tells the kinds apart: the
// "device" link of physical interfaces, "phy80211" (a link) or "wireless" (a folder).
void buildNet(const std::string& root, const std::vector<Interface>& interfaces)
{
    namespace fs = boost::filesystem;
    for (const Interface& i : interfaces) {
        const std::string folder = root + "/sys/class/net/" + i.name;
        fs::create_directories(folder);
        // The trailing newline is written because sysfs files end in one, so the reader has to
        // cope with it.
        if (i.index)
            qnl::test::writeFile(folder + "/ifindex", std::to_string(*i.index) + "\n");
        if (i.kind == Wired || i.kind == Wifi || i.kind == OldWifi) {
            fs::create_directories(root + "/sys/devices/pci/" + i.name);
            fs::create_symlink(root + "/sys/devices/pci/" + i.name, folder + "/device");
        }
        if (i.kind == Wifi || i.kind == VirtualWifi) {
            // All wireless interfaces share phy0. create_directories accepts a folder that exists,
            // so a second one can be added.
            fs::create_directories(root + "/sys/class/ieee80211/phy0");
            fs::create_symlink(root + "/sys/class/ieee80211/phy0", folder + "/phy80211");
        }
        if (i.kind == OldWifi)
            fs::create_directories(folder + "/wireless");
    }
}

struct NamingCase {
    const char* label;
    std::vector<Interface> interfaces;
    // Maps system names to the names given. Interfaces that get no name must be absent, not
    // present with an empty value.
    std::map<std::string, std::string> expected;
};

// Case labels in test output, not bytes.
void PrintTo(const NamingCase& c, std::ostream* os)
{
    *os << c.label;
}

// The tree is built in the test body, so SetUp only redirects the root.
class InterfaceNaming : public ::testing::TestWithParam<NamingCase> {
protected:
    void SetUp() override { overrides->root = dir.path(); }
    qnl::test::TempDir dir;
    qnl::test::ScopedOverrides overrides;
};

// The wired interface with the lowest index is en0 and the first wireless one is en1; the other
// physical ones follow by index from en2. In NoMoreThanEn4, eth0 is en0, wlan0 is en1 despite its
// index 7, eth1 to eth3 are en2 to en4, and eth4 gets nothing. Neither en0 nor en1 is handed to
// the other kind when unused. Index 10 sorts after 3, so indexes are compared as numbers and not
// as text.
const NamingCase kNamingCases[] = {
    {"Laptop",
     {{"lo", 1, Virtual}, {"enp3s0", 2, Wired}, {"wlp2s0", 3, Wifi}, {"docker0", 4, Virtual}},
     {{"enp3s0", "en0"}, {"wlp2s0", "en1"}}},
    {"IndexDecidesNotTheName",
     {{"eth1", 2, Wired}, {"eth0", 3, Wired}, {"eth2", 10, Wired}},
     {{"eth1", "en0"}, {"eth0", "en2"}, {"eth2", "en3"}}},
    {"WirelessFirstByIndexStillEn1", {{"wlan0", 2, Wifi}, {"eth0", 3, Wired}}, {{"eth0", "en0"}, {"wlan0", "en1"}}},
    {"OnlyWirelessLeavesEn0Unused", {{"lo", 1, Virtual}, {"wlan0", 2, Wifi}}, {{"wlan0", "en1"}}},
    {"OlderWirelessFolderCounts", {{"eth0", 2, Wired}, {"wlan0", 3, OldWifi}}, {{"eth0", "en0"}, {"wlan0", "en1"}}},
    {"SecondWirelessIsAFurtherPhysicalOne",
     {{"wlan0", 2, Wifi}, {"wlan1", 3, Wifi}, {"eth0", 4, Wired}},
     {{"eth0", "en0"}, {"wlan0", "en1"}, {"wlan1", "en2"}}},
    {"NoMoreThanEn4",
     {{"eth0", 2, Wired},
      {"eth1", 3, Wired},
      {"eth2", 4, Wired},
      {"eth3", 5, Wired},
      {"eth4", 6, Wired},
      {"wlan0", 7, Wifi}},
     {{"eth0", "en0"}, {"wlan0", "en1"}, {"eth1", "en2"}, {"eth2", "en3"}, {"eth3", "en4"}}},
    {"WithoutAnIndexComesLast", {{"eth0", std::nullopt, Wired}, {"eth1", 9, Wired}}, {{"eth1", "en0"}, {"eth0", "en2"}}},
    {"VirtualOnlyHasNoNames", {{"lo", 1, Virtual}, {"br0", 2, Virtual}, {"tun0", 3, Virtual}}, {}},
    {"NoNetworkFolder", {}, {}},
};

// The whole map is compared, so an extra name fails the test just as a missing or wrong one does.
TEST_P(InterfaceNaming, PhysicalInterfacesByIndex)
{
    const NamingCase& c = GetParam();
    buildNet(dir.path(), c.interfaces);
    EXPECT_EQ(c.expected, qnl::platform::interfaceNames());
}

INSTANTIATE_TEST_SUITE_P(Cases, InterfaceNaming, ::testing::ValuesIn(kNamingCases),
                         [](const auto& p) { return std::string(p.param.label); });

// Returns whatever the test stored. An empty optional plays a list that could not be read, which
// is not the same as a list without entries.
class FakeAddresses final : public qnl::platform::InterfaceAddressSource {
public:
    std::optional<std::vector<InterfaceAddress>> list;
    std::optional<std::vector<InterfaceAddress>> addresses() const override { return list; }
};

// Builds a source entry without a name or an index. The name is for interfaceAddresses to fill in,
// and a test that needs an index sets it afterwards.
InterfaceAddress entry(const std::string& name, std::optional<AddressFamily> family,
                       std::array<std::uint8_t, 4> ipv4 = {})
{
    InterfaceAddress a;
    a.systemName = name;
    a.family = family;
    a.ipv4 = ipv4;
    return a;
}

// overrides points at fake, so fake is declared before it and outlives it.
class InterfaceAddresses : public ::testing::Test {
protected:
    void SetUp() override
    {
        overrides->root = dir.path();
        overrides->interfaceAddresses = &fake;
    }
    qnl::test::TempDir dir;
    FakeAddresses fake;
    qnl::test::ScopedOverrides overrides;
};

TEST_F(InterfaceAddresses, KeepTheSourceOrderAndGainTheirNames)
{
    buildNet(dir.path(), {{"lo", 1, Virtual}, {"enp3s0", 2, Wired}, {"wlp2s0", 3, Wifi}});
    // The order differs from the index order on purpose, to show that the result is not sorted.
    // enp3s0 appears twice, once without an address family, and both entries must be kept and
    // named.
    fake.list = std::vector<InterfaceAddress>{entry("wlp2s0", AddressFamily::IPv4, {10, 0, 0, 7}),
                                              entry("lo", AddressFamily::IPv4, {127, 0, 0, 1}),
                                              entry("enp3s0", std::nullopt),
                                              entry("enp3s0", AddressFamily::IPv6)};
    const auto list = qnl::platform::interfaceAddresses();
    ASSERT_TRUE(list);
    ASSERT_EQ(4u, list->size());
    EXPECT_EQ("en1", (*list)[0].name);
    EXPECT_EQ("wlp2s0", (*list)[0].systemName);
    // An interface that is not physical stays in the list with an empty name.
    EXPECT_EQ("", (*list)[1].name);
    EXPECT_EQ("en0", (*list)[2].name);
    EXPECT_FALSE((*list)[2].family);
    EXPECT_EQ("en0", (*list)[3].name);
}

// systemName is the label as listed, which may differ from the interface's own name. index is the
// interface's number when the source knows it, and expected is empty when no name applies.
struct LabelCase {
    const char* label;
    std::string systemName;
    std::optional<unsigned> index;
    std::string expected;
};

// Prints the label in place of the raw object, as for NamingCase.
void PrintTo(const LabelCase& c, std::ostream* os)
{
    *os << c.label;
}

// Reuses the temporary root and the fake list, with one labelled entry per case.
class LabelledAddress : public InterfaceAddresses, public ::testing::WithParamInterface<LabelCase> {};

// Interfaces: lo (1), enp3s0 (2, en0), wlp2s0 (3, en1).
const LabelCase kLabelCases[] = {
    {"AliasFormOfWired", "enp3s0:1", std::nullopt, "en0"},
    {"AliasFormOfWireless", "wlp2s0:guest", std::nullopt, "en1"},
    {"AliasWithEmptySuffix", "enp3s0:", std::nullopt, "en0"},
    {"AliasOfLoopback", "lo:1", std::nullopt, ""},
    {"PrefixWithoutColonIsAnotherName", "enp3s0x", std::nullopt, ""},
    {"NothingBeforeTheColon", ":1", std::nullopt, ""},
    // The kernel takes any label; the index tells the interface.
    {"FreeLabelByIndex", "guest", 2u, "en0"},
    {"IndexWinsOverAnotherInterfacesName", "wlp2s0:1", 1u, ""},
    {"IndexWinsForAPlainName", "enp3s0", 3u, "en1"},
    {"UnknownIndex", "enp3s0:1", 99u, ""},
};

// A known index decides alone: wlp2s0:1 with index 1 belongs to lo and gets no name, and index 99
// gives none even though the label starts with enp3s0. Without an index, the part before the colon
// must equal an interface name, so enp3s0:1 gives en0 but enp3s0x gives nothing.
TEST_P(LabelledAddress, BelongsToItsInterface)
{
    const LabelCase& c = GetParam();
    buildNet(dir.path(), {{"lo", 1, Virtual}, {"enp3s0", 2, Wired}, {"wlp2s0", 3, Wifi}});
    InterfaceAddress a = entry(c.systemName, AddressFamily::IPv4, {10, 4, 4, 4});
    a.index = c.index;
    fake.list = std::vector<InterfaceAddress>{a};
    const auto list = qnl::platform::interfaceAddresses();
    ASSERT_TRUE(list);
    ASSERT_EQ(1u, list->size());
    EXPECT_EQ(c.expected, (*list)[0].name);
    // The label must come back whole, not cut at the colon.
    EXPECT_EQ(c.systemName, (*list)[0].systemName);
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelledAddress, ::testing::ValuesIn(kLabelCases),
                         [](const auto& p) { return std::string(p.param.label); });

// A source that fails must give an empty optional, so that callers can tell it from a machine
// without addresses.
TEST_F(InterfaceAddresses, UnreadableListIsNothing)
{
    fake.list.reset();
    EXPECT_FALSE(qnl::platform::interfaceAddresses());
}

// Values such as 192 and 255 lie above the signed byte range, and 10 would be a line feed if it
// were printed as a character.
TEST(DottedDecimal, EveryByteInDecimal)
{
    EXPECT_EQ("0.0.0.0", qnl::platform::dottedDecimal({0, 0, 0, 0}));
    EXPECT_EQ("192.168.1.20", qnl::platform::dottedDecimal({192, 168, 1, 20}));
    EXPECT_EQ("255.10.0.255", qnl::platform::dottedDecimal({255, 10, 0, 255}));
}

// The real list: the loopback interface has 127.0.0.1 on every machine this runs on, and no
// interface that is not physical gains a caller's name.
TEST(SystemInterfaceAddresses, LoopbackIsListedWithoutAName)
{
    const auto list = qnl::platform::interfaceAddresses();
    ASSERT_TRUE(list);
    bool loopback = false;
    for (const InterfaceAddress& a : *list) {
        if (a.systemName == "lo") {
            EXPECT_EQ("", a.name);
            if (a.family == AddressFamily::IPv4 && qnl::platform::dottedDecimal(a.ipv4) == "127.0.0.1")
                loopback = true;
        }
    }
    EXPECT_TRUE(loopback);
}

// Labelled addresses on the loopback interface of a network namespace of its own (the
// machine's interfaces are not touched): each entry, listed by its label, gets the loopback
// interface's index from the kernel. Needs root and the ip program; skipped otherwise.
TEST(SystemInterfaceAddresses, LabelledAddressesCarryTheirInterfaceIndex)
{
    if (::geteuid() != 0 || (!qnl::test::exists("/usr/sbin/ip") && !qnl::test::exists("/sbin/ip")))
        GTEST_SKIP() << "needs root and ip";
    // unshare moves only the calling process to a new namespace, so a child does it and the test
    // program keeps its own.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child reports through its exit status: 77 for a setup that is not possible here, 1
        // for no list, 2 for a wrong index, 3 for a wrong number of entries. It leaves with _exit,
        // which skips the exit handlers and output buffers copied from the parent.
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(77);
        // The commands are chained with &&, so one failure makes the whole status nonzero. The
        // labels cover the alias form, a free label and no label.
        const int added = std::system("ip addr add 10.4.4.4/8 dev lo label lo:1 && "
                                      "ip addr add 10.5.5.5/8 dev lo label guest && "
                                      "ip addr add 10.6.6.6/8 dev lo");
        if (added != 0)
            ::_exit(77);
        // Looked up after unshare, so the index comes from the same namespace as the list.
        const unsigned loopback = ::if_nametoindex("lo");
        const auto list = qnl::platform::interfaceAddresses();
        if (!list)
            ::_exit(1);
        int found = 0;
        for (const InterfaceAddress& a : *list) {
            if (a.family != AddressFamily::IPv4)
                continue;
            const std::string address = qnl::platform::dottedDecimal(a.ipv4);
            // Address and label must match as a pair, so an address listed under another label is
            // not counted and the total falls short of 3.
            const bool ours = (address == "10.4.4.4" && a.systemName == "lo:1") ||
                              (address == "10.5.5.5" && a.systemName == "guest") ||
                              (address == "10.6.6.6" && a.systemName == "lo");
            if (!ours)
                continue;
            if (a.index != loopback)
                ::_exit(2);
            ++found;
        }
        ::_exit(found == 3 ? 0 : 3);
    }
    int status = 0;
    // A signal can interrupt the wait before the child ends; only then is it repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit status has a meaning only after a normal exit. A child killed by a signal fails the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no network namespace of our own here";
    EXPECT_EQ(0, WEXITSTATUS(status));
}

} // namespace
