/*
 * Checks the facts reported about the machine: processor, model, network, user, names and sound.
 * Apart from the brand and thread tests, a fixture supplies fake kernel, address, account and
 * mixer sources and a temporary file root, and each test fills these before it asks.
 * QnlMacSystemInfo answers with optional strings, SystemInfo turns them into wide outputs with a
 * bool, and several tests hold the two against each other. A fact that cannot be read leaves its
 * output as it was, except the sound card maker, which has a default. The last test asks the real
 * sources from several threads.
 */
#include "SystemInfo.h"

#include "AudioTree.h"
#include "Converter.h"
#include "InternalMacSystemInfo.h"
#include "Fakes.h"
#include "TestUtils.h"

#include "platform/AudioDevices.h"
#include "platform/Kernel.h"
#include "platform/NetworkInterfaces.h"
#include "platform/CurrentUser.h"
#include "ScopedOverrides.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using Quenlar::SystemInfo;
using qnl::platform::PlatformString;

using qnl::test::FakeKernel;
using qnl::test::FakeControls;

namespace {

using namespace std::string_literals;

// The argument must be valid UTF-8, because the optional is dereferenced unchecked. Zero bytes
// inside the text are carried along, which the control entry test needs.
PlatformString text(const std::string& utf8)
{
    return *PlatformString::fromUTF8(utf8);
}

// Keeps "no string" apart from an empty string; many checks below depend on that difference.
std::optional<std::string> utf8(const std::optional<PlatformString>& s)
{
    if (!s)
        return std::nullopt;
    return s->utf8();
}

// ---------------------------------------------------------------------------------------
// Brand shortening

struct BrandCase {
    const char* label;
    std::string brand;
    std::string expected;
};

void PrintTo(const BrandCase& c, std::ostream* os)
{
    *os << c.label;
}

class ParseBrandName : public ::testing::TestWithParam<BrandCase> {};

// The brand is cut into pieces at characters that are neither letters nor numbers. Pieces equal to
// R or TM in any case, and pieces that start with a decimal digit, are dropped; the piece CPU ends
// the reading; the rest is joined with single spaces. "Intel(R) Core(TM)2 Duo CPU P8600" gives
// Intel, R, Core, TM, 2, Duo, and leaves "Intel Core Duo". U+0663 is a decimal digit and drops its
// piece, while the superscript U+00B2 is a number but no decimal digit and stays.
const BrandCase kBrandCases[] = {
    {"CoreI7", "Intel(R) Core(TM) i7-4770HQ CPU @ 2.20GHz", "Intel Core i7"},
    {"LeadingDigitPieceDropped", "Intel(R) Core(TM)2 Duo CPU P8600 @ 2.40GHz", "Intel Core Duo"},
    {"Xeon", "Intel(R) Xeon(R) W-2140B CPU @ 3.20GHz", "Intel Xeon W"},
    {"NoCpuPieceKeepsEverything", "Apple M1", "Apple M1"},
    {"CpuFirstLeavesNothing", "CPU @ 2.00GHz", ""},
    {"CpuTestIsCaseSensitive", "Generic cpu x CPU y", "Generic cpu x"},
    {"RAndTmInAnyCase", "A(R) B(r) C(TM) D(Tm) E(tM) F(tm) G", "A B C D E F G"},
    {"OnlyWholePiecesAreDropped", "Rr TMx CPUs", "Rr TMx CPUs"},
    {"Ryzen", "AMD Ryzen 7 5800X 8-Core Processor", "AMD Ryzen Core Processor"},
    {"RunsOfSeparatorsGiveNoEmptyWords", "  A -- B  ", "A B"},
    {"Empty", "", ""},
    {"LettersOfAnyScript", "Ünïcode\u00ae Çhip", "Ünïcode Çhip"},
    {"AnyDecimalDigitStartsADroppedPiece", "X \u0663abc Y", "X Y"},
    {"OtherNumbersAreAlphanumericButNotDigits", "X \u00b2abc", "X \u00b2abc"},
};

TEST_P(ParseBrandName, KeepsMakerAndFamilyWords)
{
    const BrandCase& c = GetParam();
    EXPECT_EQ(c.expected, utf8(QnlMacSystemInfo::getParseBrandName(text(c.brand))));
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseBrandName, ::testing::ValuesIn(kBrandCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(ParseBrandNameNil, NilGivesNil)
{
    // No brand gives no string, whereas an empty brand gives an empty one.
    EXPECT_FALSE(QnlMacSystemInfo::getParseBrandName(std::nullopt));
}

// ---------------------------------------------------------------------------------------
// Fixture root with a fake kernel, address list, account source and mixer names


class FakeAddresses final : public qnl::platform::InterfaceAddressSource {
public:
    // nullopt, the initial state, stands for a query that failed; an empty vector is a successful
    // query that found nothing.
    std::optional<std::vector<qnl::platform::InterfaceAddress>> list;
    std::optional<std::vector<qnl::platform::InterfaceAddress>> addresses() const override { return list; }
};

class FakeAccounts final : public qnl::platform::AccountSource {
public:
    std::optional<std::string> user;
    std::map<std::string, std::vector<std::string>> groups;
    std::optional<std::string> currentUserName() const override { return user; }
    // An unknown group gives nullopt, a group without members gives a record with an empty list.
    // The administrator check treats the two differently.
    std::optional<qnl::platform::GroupRecord> group(const std::string& name) const override
    {
        const auto it = groups.find(name);
        if (it == groups.end())
            return std::nullopt;
        return qnl::platform::GroupRecord{name, it->second};
    }
};


class MachineFacts : public ::testing::Test {
protected:
    // The overrides hold plain pointers to the fakes, so a test can change a fake later and the
    // next call sees it. Out of the box there is a node name, "box", but no user, no address list
    // and no sound.
    void SetUp() override
    {
        overrides->root = dir.path();
        overrides->environment = qnl::test::Environment{{"HOME", dir / "home"}};
        overrides->kernel = &kernel;
        overrides->interfaceAddresses = &addresses;
        overrides->accounts = &accounts;
        overrides->audioControls = &controls;
        kernel.value = {"Linux", "6.1.0", "x86_64", "box"};
    }

    // The path is relative to the fake root: "proc/cpuinfo" is what the code under test reads as
    // /proc/cpuinfo.
    void write(const std::string& file, const std::string& contents) { qnl::test::writeFile(dir / file, contents); }

    qnl::test::TempDir dir;
    FakeKernel kernel;
    FakeAddresses addresses;
    FakeAccounts accounts;
    FakeControls controls;
    // Declared last and so destroyed first, while the folder and the fakes it points to still
    // exist.
    qnl::test::ScopedOverrides overrides;
};

// ---------------------------------------------------------------------------------------
// System control entries, processor and model

TEST_F(MachineFacts, ControlEntriesReadUpToTheFirstZeroByte)
{
    // The s suffix keeps the bytes behind the zero; a plain literal would put just "AB" into the
    // file and prove nothing. The model entry is answered from this DMI file.
    write("sys/class/dmi/id/product_name", "AB\0CD\n"s);
    EXPECT_EQ("AB", utf8(QnlMacSystemInfo::getControlEntry(text("hw.model"))));
    EXPECT_EQ("AB", utf8(QnlMacSystemInfo::getSysCtlByName(text("hw.model"))));
    // The name too is a C string.
    EXPECT_EQ("AB", utf8(QnlMacSystemInfo::getSysCtlByName(text("hw.model\0ignored"s))));

    // A lone line break is a readable, empty value: the answer is an empty string and not a
    // missing one.
    write("sys/class/dmi/id/product_name", "\n");
    EXPECT_EQ("", utf8(QnlMacSystemInfo::getControlEntry(text("hw.model"))));
    EXPECT_EQ("", utf8(QnlMacSystemInfo::getSysCtlByName(text("hw.model"))));

    write("sys/class/dmi/id/product_name", "Pr\xe4zision\n"); // Latin-1, not UTF-8
    EXPECT_FALSE(QnlMacSystemInfo::getControlEntry(text("hw.model")));
    EXPECT_FALSE(QnlMacSystemInfo::getSysCtlByName(text("hw.model")));

    EXPECT_FALSE(QnlMacSystemInfo::getControlEntry(text("")));
    EXPECT_FALSE(QnlMacSystemInfo::getSysCtlByName(text("")));
    EXPECT_FALSE(QnlMacSystemInfo::getControlEntry(text("kern.nothing")));
    // This entry comes from the fake kernel and not from a file.
    EXPECT_EQ("x86_64", utf8(QnlMacSystemInfo::getControlEntry(text("hw.machine"))));
}

TEST_F(MachineFacts, ProcessorInfoIsTheShortenedBrandWidened)
{
    std::wstring processor = L"before";
    EXPECT_FALSE(SystemInfo::getProcessorInfo(processor)); // no cpuinfo
    EXPECT_EQ(L"before", processor);

    write("proc/cpuinfo", "model name\t: CPU @ 2.00GHz\n");
    // The first piece is CPU, so shortening leaves an empty text. That counts as a failure here,
    // although the brand itself could be read.
    EXPECT_FALSE(SystemInfo::getProcessorInfo(processor)); // nothing left of it
    EXPECT_EQ(L"before", processor);

    write("proc/cpuinfo", qnl::test::readFile(qnl::test::fixture("facts/cpuinfo-x86")));
    EXPECT_TRUE(SystemInfo::getProcessorInfo(processor));
    EXPECT_EQ(L"Intel Core i7", processor);

    write("proc/cpuinfo", "model name\t: Zé(R) Chip\n");
    EXPECT_TRUE(SystemInfo::getProcessorInfo(processor));
    EXPECT_EQ(Converter::ConvertToWString("Zé Chip"), processor); // one unit per UTF-8 byte
    // é is the bytes C3 A9 and becomes two units. The cast repeats the sign extension of the
    // conversion: 0xC3 turns into -61 and not 195.
    EXPECT_EQ(static_cast<wchar_t>(static_cast<signed char>('\xc3')), processor[1]);
}

struct SystemInfoCase {
    const char* label;
    std::optional<std::string> productName; // DMI file contents; no file when empty
    std::string machine;
    std::wstring model;
    std::wstring machineOut;
};

void PrintTo(const SystemInfoCase& c, std::ostream* os)
{
    *os << c.label;
}

class ComputerSystemInfo : public MachineFacts, public ::testing::WithParamInterface<SystemInfoCase> {};

// Model and machine are judged apart: either may change while the other keeps its old text. An
// empty value counts as unreadable and does not clear the output.
const SystemInfoCase kSystemInfoCases[] = {
    {"Both", "ThinkPad X1 Carbon\n", "x86_64", L"ThinkPad X1 Carbon", L"x86_64"},
    {"EmptyModelKeepsTheOldModel", "\n", "x86_64", L"old model", L"x86_64"},
    {"NoDmiKeepsTheOldModel", std::nullopt, "aarch64", L"old model", L"aarch64"},
    {"UnknownMachineKeepsTheOldMachine", "Box\n", "", L"Box", L"old machine"},
    {"NothingReadable", std::nullopt, "", L"old model", L"old machine"},
};

TEST_P(ComputerSystemInfo, EachReadableFactSetsItsOutputAlone)
{
    const SystemInfoCase& c = GetParam();
    if (c.productName)
        write("sys/class/dmi/id/product_name", *c.productName);
    kernel.value.machine = c.machine;
    std::wstring model = L"old model";
    std::wstring machine = L"old machine";
    // True even when neither fact could be read, so a caller cannot learn from the result whether
    // the outputs were set.
    EXPECT_TRUE(SystemInfo::getComputerSystemInfo(model, machine));
    EXPECT_EQ(c.model, model);
    EXPECT_EQ(c.machineOut, machine);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComputerSystemInfo, ::testing::ValuesIn(kSystemInfoCases),
                         [](const auto& p) { return std::string(p.param.label); });

// ---------------------------------------------------------------------------------------
// Address and wireless

enum Kind { Wired, Wifi };

// Builds the folders by which Linux describes its interfaces. A "device" entry marks a physical
// interface and "wireless" a radio; lo gets neither and stays virtual. The caller's order sets the
// rising index, and with it the en number: eth0 has 2 and is en0, wlan0 has 3 and is en1, eth1 has
// 4 and is en2. Sorting by name would put wlan0 last.
void buildNet(const std::string& root, const std::vector<std::pair<std::string, Kind>>& physical)
{
    namespace fs = boost::filesystem;
    int index = 2;
    for (const auto& [name, kind] : physical) {
        const std::string folder = root + "/sys/class/net/" + name;
        fs::create_directories(folder + "/device");
        if (kind == Wifi)
            fs::create_directories(folder + "/wireless");
        qnl::test::writeFile(folder + "/ifindex", std::to_string(index++) + "\n");
    }
    fs::create_directories(root + "/sys/class/net/lo");
}

qnl::platform::InterfaceAddress v4(const std::string& name, std::array<std::uint8_t, 4> address)
{
    qnl::platform::InterfaceAddress a;
    a.systemName = name;
    a.family = qnl::platform::AddressFamily::IPv4;
    a.ipv4 = address;
    return a;
}

// An entry without a usable IPv4 address: the ipv4 field keeps its default, and a family of
// nullopt is an interface listed with no address at all.
qnl::platform::InterfaceAddress other(const std::string& name, std::optional<qnl::platform::AddressFamily> family)
{
    qnl::platform::InterfaceAddress a;
    a.systemName = name;
    a.family = family;
    return a;
}

// One address list with the answers expected from it. An address of nullopt means that both layers
// report failure and the wide output stays as it was.
struct AddressCase {
    const char* label;
    std::vector<qnl::platform::InterfaceAddress> list;
    std::optional<std::string> address;
    bool wireless;
};

void PrintTo(const AddressCase& c, std::ostream* os)
{
    *os << c.label;
}

class IpAddress : public MachineFacts, public ::testing::WithParamInterface<AddressCase> {};

using qnl::platform::AddressFamily;

// Interfaces: eth0 = en0, wlan0 = en1, eth1..eth3 = en2..en4, eth4 has no caller's name ("en5").
const AddressCase kAddressCases[] = {
    {"WiredAddress", {other("lo", AddressFamily::IPv4), v4("lo", {127, 0, 0, 1}), v4("eth0", {192, 168, 1, 20})},
     "192.168.1.20", false},
    {"ListOrderDecidesNotTheNumber", {v4("wlan0", {10, 0, 0, 7}), v4("eth0", {192, 168, 1, 20})}, "10.0.0.7", true},
    {"FurtherPhysicalOnes", {v4("eth3", {10, 3, 0, 1}), v4("eth1", {10, 1, 0, 1})}, "10.3.0.1", false},
    {"SixthPhysicalIgnored", {v4("eth4", {10, 4, 0, 1})}, std::nullopt, false},
    {"Ipv6OnlyAndAddresslessIgnored",
     {other("eth0", AddressFamily::IPv6), other("wlan0", AddressFamily::IPv6), other("eth1", std::nullopt),
      other("eth2", AddressFamily::Other)},
     std::nullopt, false},
    {"FirstIpv4AfterOthers",
     {other("eth0", std::nullopt), other("eth0", AddressFamily::IPv6), v4("lo", {127, 0, 0, 1}),
      v4("eth0", {172, 16, 0, 9})},
     "172.16.0.9", false},
    {"VirtualInterfacesIgnored", {v4("lo", {127, 0, 0, 1}), v4("docker0", {172, 17, 0, 1})}, std::nullopt, false},
    {"WirelessWithIpv6OnlyIsNotConnected", {v4("eth0", {192, 168, 1, 20}), other("wlan0", AddressFamily::IPv6)},
     "192.168.1.20", false},
    {"EmptyList", {}, std::nullopt, false},
    // An address added with a label is listed by the label.
    {"LabelledWiredAddress", {v4("lo", {127, 0, 0, 1}), v4("eth0:1", {10, 4, 4, 4})}, "10.4.4.4", false},
    {"LabelledWirelessAddress", {v4("wlan0:home", {10, 5, 5, 5})}, "10.5.5.5", true},
    {"LabelOfAVirtualInterface", {v4("docker0:1", {172, 17, 0, 2})}, std::nullopt, false},
};

TEST_P(IpAddress, FirstIpv4OfEn0ToEn4InListOrder)
{
    const AddressCase& c = GetParam();
    buildNet(dir.path(), {{"eth0", Wired}, {"wlan0", Wifi}, {"eth1", Wired}, {"eth2", Wired}, {"eth3", Wired},
                          {"eth4", Wired}});
    addresses.list = c.list;
    EXPECT_EQ(c.address, utf8(QnlMacSystemInfo::getIPAddress()));
    std::wstring address = L"before";
    EXPECT_EQ(c.address.has_value(), SystemInfo::getIpAddress(address));
    EXPECT_EQ(c.address ? Converter::ConvertToWString(*c.address) : L"before", address);
    // Having a radio is not enough: wlan0 is there in each case, but it counts as connected only
    // when the list gives it an IPv4 address.
    EXPECT_EQ(c.wireless, SystemInfo::getWirelessConnected());
    EXPECT_EQ(c.wireless, QnlMacSystemInfo::isWirelessConnected());
}

INSTANTIATE_TEST_SUITE_P(Cases, IpAddress, ::testing::ValuesIn(kAddressCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(MachineFacts, UnreadableInterfaceList)
{
    buildNet(dir.path(), {{"eth0", Wired}, {"wlan0", Wifi}});
    // The interfaces exist as files, but without an address list none of them has an address, so
    // the calls fail quietly and the wireless answer is false.
    addresses.list.reset();
    EXPECT_FALSE(QnlMacSystemInfo::getIPAddress());
    std::wstring address = L"before";
    EXPECT_FALSE(SystemInfo::getIpAddress(address));
    EXPECT_EQ(L"before", address);
    EXPECT_FALSE(SystemInfo::getWirelessConnected());
}

// ---------------------------------------------------------------------------------------
// User, administrator, domain and computer name

struct AdminCase {
    const char* label;
    std::optional<std::string> user;
    std::map<std::string, std::vector<std::string>> groups;
    bool admin;
};

void PrintTo(const AdminCase& c, std::ostream* os)
{
    *os << c.label;
}

class UserAdmin : public MachineFacts, public ::testing::WithParamInterface<AdminCase> {};

// The groups are tried in the order admin, sudo, wheel, and the first that exists decides alone.
// With admin = {bob} and sudo = {ann}, ann is no administrator, because sudo is not consulted any
// more. The member list is compared by whole names, so "annie", "Ann" and "ann " do not match
// "ann".
const AdminCase kAdminCases[] = {
    {"MemberOfAdmin", "ann", {{"admin", {"bob", "ann"}}}, true},
    {"SudoWhenThereIsNoAdmin", "ann", {{"sudo", {"ann"}}, {"wheel", {}}}, true},
    {"WheelWhenThereIsNeither", "ann", {{"wheel", {"root", "ann"}}}, true},
    {"AdminGroupDecidesEvenWithoutTheUser", "ann", {{"admin", {"bob"}}, {"sudo", {"ann"}}}, false},
    {"NotListed", "ann", {{"sudo", {"annie", "bob"}}}, false},
    {"ExactBytes", "ann", {{"sudo", {"Ann", "ann "}}}, false},
    // A group with an empty member list: the user may still have it as primary group.
    {"PrimaryGroupAloneDoesNotCount", "ann", {{"sudo", {}}}, false},
    {"NoGroup", "ann", {{"users", {"ann"}}}, false},
    {"NoUserRecord", std::nullopt, {{"sudo", {"ann"}}}, false},
};

TEST_P(UserAdmin, MemberListOfTheAdministratorsGroup)
{
    const AdminCase& c = GetParam();
    accounts.user = c.user;
    accounts.groups = c.groups;
    EXPECT_EQ(c.admin, QnlMacSystemInfo::isCurrentUserAdmin());
    EXPECT_EQ(c.admin, SystemInfo::isUserAdmin());
}

INSTANTIATE_TEST_SUITE_P(Cases, UserAdmin, ::testing::ValuesIn(kAdminCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(MachineFacts, UserNameIsConverted)
{
    std::wstring id = L"before";
    std::wstring sam = L"before";
    accounts.user.reset();
    EXPECT_FALSE(SystemInfo::getCurrentUserId(id));
    EXPECT_FALSE(SystemInfo::getUserSAMName(sam));
    EXPECT_EQ(L"before", id);
    EXPECT_EQ(L"before", sam);

    // User names are decoded, unlike the processor and device names: these five bytes become four
    // characters, where widening each byte would give five.
    accounts.user = "j\xc3\xb6rg"; // UTF-8: one code point per character
    EXPECT_TRUE(SystemInfo::getCurrentUserId(id));
    EXPECT_TRUE(SystemInfo::getUserSAMName(sam));
    EXPECT_EQ(L"j\u00f6rg", id);
    EXPECT_EQ(L"j\u00f6rg", sam);

    // 0xF6 begins no valid UTF-8 sequence, so there is no name to give and the output keeps the
    // one from the call before.
    accounts.user = "j\xf6rg"; // not UTF-8: not a platform string
    EXPECT_FALSE(SystemInfo::getCurrentUserId(id));
    EXPECT_EQ(L"j\u00f6rg", id);
}

TEST_F(MachineFacts, DomainName)
{
    std::wstring domain = L"before";
    // The node name "box" has no dot and there is no resolver file, so neither source offers a
    // domain.
    EXPECT_FALSE(SystemInfo::getUserDomainName(domain));
    EXPECT_FALSE(SystemInfo::getDomainName(domain));
    EXPECT_EQ(L"before", domain);

    // The domain is what follows the first dot of the node name.
    kernel.value.nodeName = "box.lab.example.org";
    EXPECT_TRUE(SystemInfo::getDomainName(domain));
    EXPECT_EQ(L"lab.example.org", domain);

    // The node name still carries a domain, but the search line of the resolver file goes before
    // it, and of its two entries the first is taken.
    write("etc/resolv.conf", "nameserver 10.0.0.1\nsearch corp.example.com example.com\n");
    EXPECT_TRUE(SystemInfo::getUserDomainName(domain));
    EXPECT_EQ(L"corp.example.com", domain);
}

TEST_F(MachineFacts, ComputerNameIsConverted)
{
    std::wstring name;
    EXPECT_TRUE(SystemInfo::getComputerName(name));
    EXPECT_EQ(L"box", name);

    // The pretty name goes before the node name and loses its quotation marks. The apostrophe
    // takes three bytes and arrives as the single character U+2019.
    write("etc/machine-info", "PRETTY_HOSTNAME=\"Ann\xe2\x80\x99s Laptop\"\n");
    EXPECT_TRUE(SystemInfo::getComputerName(name));
    EXPECT_EQ(L"Ann\u2019s Laptop", name);

    // Both sources have to go before the call can fail; either one alone would still give a name.
    kernel.value.nodeName.clear();
    boost::filesystem::remove(dir / "etc/machine-info");
    name = L"before";
    EXPECT_FALSE(SystemInfo::getComputerName(name));
    EXPECT_EQ(L"before", name);
}

// ---------------------------------------------------------------------------------------
// Audio

using qnl::test::AudioCard;

// In the pcm names the last letter follows ALSA: p plays, c captures. kBtHeadset and kHdmi
// therefore have an output but no input.
const AudioCard kUsbHeadset{"Headset", "USB-Audio", "Jabra EVOLVE 65", {"pcm0p", "pcm0c"}, "1-2", "GN Netcom A/S", false};
const AudioCard kBtHeadset{"BT", "bt-audio", "Headphones", {"pcm0p"}, {}, {}, true};
const AudioCard kBuiltIn{"PCH", "HDA-Intel", "HDA Intel PCH", {"pcm0p", "pcm0c"}, {}, {}, false};
const AudioCard kHdmi{"HDMI", "HDA-Intel", "HDA Intel HDMI", {"pcm3p"}, {}, {}, false};

TEST_F(MachineFacts, SoundCardMakerIsThatOfTheFirstBuiltInDevice)
{
    // A card's number is its place in this list and matches the keys of the mixer names. Cards 0
    // and 1 are a USB and a Bluetooth device and are passed over, so the maker is the mixer name
    // of card 2.
    qnl::test::buildAudio(dir.path(), {kUsbHeadset, kBtHeadset, kBuiltIn, kHdmi});
    controls.names = {{0, "USB Mixer"}, {1, "BT Mixer"}, {2, "Realtek ALC892"}, {3, "Intel Kabylake HDMI"}};
    std::wstring maker = L"before";
    EXPECT_TRUE(SystemInfo::getSoundCardInfo(maker));
    EXPECT_EQ(L"Realtek ALC892", maker);
}

struct SoundCase {
    const char* label;
    std::optional<std::vector<AudioCard>> cards; // no sound support when empty
    std::map<int, std::string> mixers;
    std::wstring expected;
};

void PrintTo(const SoundCase& c, std::ostream* os)
{
    *os << c.label;
}

class SoundCardInfo : public MachineFacts, public ::testing::WithParamInterface<SoundCase> {};

// Each row ends in the default maker. In "BuiltInWithoutMaker" card 0 is the first built-in one
// and has no mixer name; the search does not go on to card 1, which has one. A name with
// characters beyond ASCII is not used either, even when it is valid UTF-8.
const SoundCase kSoundCases[] = {
    {"NoSoundSupport", std::nullopt, {}, L"Apple Inc."},
    {"NoCards", std::vector<AudioCard>{}, {}, L"Apple Inc."},
    {"NoBuiltInDevice", std::vector<AudioCard>{kUsbHeadset, kBtHeadset}, {{0, "USB Mixer"}, {1, "BT"}}, L"Apple Inc."},
    {"BuiltInWithoutMaker", std::vector<AudioCard>{kBuiltIn, kHdmi}, {{1, "Intel HDMI"}}, L"Apple Inc."},
    {"MakerBeyondAscii", std::vector<AudioCard>{kBuiltIn}, {{0, "Soci\xc3\xa9t\xc3\xa9 Audio"}}, L"Apple Inc."},
    {"MakerNotUtf8", std::vector<AudioCard>{kBuiltIn}, {{0, "Soci\xe9t\xe9"}}, L"Apple Inc."},
};

TEST_P(SoundCardInfo, DefaultMakerWhenThereIsNoneToTell)
{
    const SoundCase& c = GetParam();
    if (c.cards)
        qnl::test::buildAudio(dir.path(), *c.cards);
    controls.names = c.mixers;
    std::wstring maker = L"before";
    // The default counts as an answer too, so the call reports success and replaces the output in
    // each of these cases.
    EXPECT_TRUE(SystemInfo::getSoundCardInfo(maker));
    EXPECT_EQ(c.expected, maker);
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundCardInfo, ::testing::ValuesIn(kSoundCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(MachineFacts, DefaultDeviceOfARoute)
{
    qnl::test::buildAudio(dir.path(), {kBuiltIn, kHdmi});
    // The device number is the card number plus one, which leaves 0 free to mean that there is no
    // device. Without a configuration, card 0 serves both routes here.
    EXPECT_EQ(1u, Quenlar::getDefaultDevice(Quenlar::AudioMixerRoute_Output));
    EXPECT_EQ(1u, Quenlar::getDefaultDevice(Quenlar::AudioMixerRoute_Input));

    // The HDMI card plays but does not record: only the output has a default device.
    write("etc/asound.conf", "defaults.pcm.card 1\n");
    // Card 1 is now the default, hence 2. It cannot record, and the input gives 0 instead of
    // falling back to card 0, which could.
    EXPECT_EQ(2u, Quenlar::getDefaultDevice(Quenlar::AudioMixerRoute_Output));
    EXPECT_EQ(0u, Quenlar::getDefaultDevice(Quenlar::AudioMixerRoute_Input));
    EXPECT_EQ(0u, Quenlar::getDefaultDevice(static_cast<Quenlar::AudioMixerRoute>(7))); // any other value: input
}

TEST_F(MachineFacts, DefaultDeviceNamesAreUtf8BytesWidened)
{
    AudioCard headset = kUsbHeadset;
    headset.name = "Jabra \xc3\x89volve \xe2\x84\xa2"; // É and ™
    qnl::test::buildAudio(dir.path(), {headset});
    std::wstring output = L"out";
    std::wstring input = L"in";
    EXPECT_TRUE(SystemInfo::getDefaultAudioDevices(output, input));
    const std::wstring expected = Converter::ConvertToWString(headset.name);
    EXPECT_EQ(expected, output);
    EXPECT_EQ(expected, input);
    // The length is the number of bytes, not of characters. The check stops the test before the
    // index below could reach past a shorter text: "Jabra " fills places 0 to 5, so place 6 holds
    // the first byte of É.
    ASSERT_EQ(headset.name.size(), output.size());
    EXPECT_EQ(static_cast<wchar_t>(-61), output[6]); // 0xC3, sign-extended
}

TEST_F(MachineFacts, DefaultDeviceNamesWithoutAnInputDevice)
{
    qnl::test::buildAudio(dir.path(), {kHdmi});
    std::wstring output = L"out";
    std::wstring input = L"in";
    // One missing device makes the whole answer false, yet the output name has been set. A false
    // result therefore does not mean that both texts are untouched.
    EXPECT_FALSE(SystemInfo::getDefaultAudioDevices(output, input));
    EXPECT_EQ(L"HDA Intel HDMI", output);
    EXPECT_EQ(L"in", input);
}

TEST_F(MachineFacts, DefaultDeviceNamesWithoutSound)
{
    std::wstring output = L"out";
    std::wstring input = L"in";
    EXPECT_FALSE(SystemInfo::getDefaultAudioDevices(output, input));
    EXPECT_EQ(L"out", output);
    EXPECT_EQ(L"in", input);

    // A card exists this time, but the user's configuration chooses number 4. The choice is kept
    // and finds nothing; card 0 is not used in its place. The file lies in the fixture's HOME, the
    // folder "home" below the root.
    qnl::test::buildAudio(dir.path(), {kBuiltIn});
    write("home/.asoundrc", "defaults.pcm.card 4\n"); // names no card
    EXPECT_FALSE(SystemInfo::getDefaultAudioDevices(output, input));
    EXPECT_EQ(L"out", output);
    EXPECT_EQ(L"in", input);
}

// ---------------------------------------------------------------------------------------
// The real databases and interfaces, from several threads at once

TEST(MachineFactsConcurrency, AccountAndAddressQueriesAgreeAcrossThreads)
{
    std::wstring user;
    // No overrides are in force here, so the test stops at once if the account running it has no
    // record.
    ASSERT_TRUE(SystemInfo::getCurrentUserId(user)); // the build account has a record
    EXPECT_FALSE(user.empty());
    const bool admin = SystemInfo::isUserAdmin();
    // The result is ignored because the machine may have no address. The text then stays "none",
    // and the threads have to see the same.
    std::wstring address = L"none";
    SystemInfo::getIpAddress(address);

    constexpr int kThreads = 8;
    // One counter for each thread, so they need no lock and a failure shows which thread it came
    // from.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop changes it while the threads run. Each of the 8
        // threads asks 50 times and compares with the answers taken beforehand; a lookup that
        // shared its result storage between threads could show here as a mismatch.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                std::wstring u;
                std::wstring a = L"none";
                SystemInfo::getIpAddress(a);
                if (!SystemInfo::getCurrentUserId(u) || u != user || SystemInfo::isUserAdmin() != admin || a != address)
                    ++failures[t];
            }
        });
    }
    // The counters may be read only after all threads have ended; the threads also use locals of
    // this test by reference.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(std::vector<int>(kThreads, 0), failures);
}

} // namespace
