/*
 * The tests check the USB and HID topology text in three layers: single blocks written from plain
 * values, whole sections built from prepared platform listings, and full snapshots read from a
 * made-up sysfs tree. The first two layers need no devices or files and collect error messages in
 * a global list through a callback. The snapshot tests redirect the platform root to a temporary
 * folder, fill it with devices, and compare the output with golden files and the log with expected
 * lines. The fixture must have set the root before a snapshot is taken, or the machine's own
 * devices would be listed.
 */
#include "LogWriter.h"
#include "SysfsTree.h"
#include "TestUtils.h"
#include "USBToplogyUtils.h"
#include "InternalUSBTopologyFormat.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace topo = qnl::topology;

namespace {

// The same line frames both banners and closes each block, so a change to it affects nearly all
// expected text here.
const std::string kSep = "-------------------------\n";
const std::string kUsbBanner = kSep + " -USB Topology Snapshot- \n" + kSep;
const std::string kHidBanner = kSep + " -HID Topology Snapshot- \n" + kSep;
// These signatures are compared in full with the source part of a log line, so a changed name,
// parameter or namespace has to be followed here.
const char* const kUsbSource = "void Quenlar::logUSBDevices(std::ostream &)";
const char* const kHidSource = "void Quenlar::logHIDDevices(std::ostream &)";
const char* const kTopologySource = "static void Quenlar::USBToplogyUtils::writeUSBTopologyToFile(std::ostream &)";

// ---- The block text from plain values ----

TEST(TopologyBlocks, UsbBlockLayout)
{
    std::ostringstream out;
    topo::UsbBlock block;
    block.productName = "Sona 20";
    // A missing value and an empty one differ in the output: nullopt is written as "Unknown",
    // while the empty serial number leaves nothing after its label.
    block.vendorName = std::nullopt;
    block.serialNumber = "";
    // Identifiers are written without leading zeros, so 0x012A appears as 0x12a and 0 as 0x0.
    block.idVendor = 0x012A;
    block.idProduct = 0;
    block.bcdDevice = 0x0100;
    topo::writeUsbBlock(out, 12, block);
    EXPECT_EQ("USB Device: 12 (Sona 20)\nVID: 0x12a\nPID: 0x0\nDevice Release Number: 0x100\n"
              "Vendor Name: Unknown\nSerial Number: \n" + kSep,
              out.str());
}

TEST(TopologyBlocks, HidBlockLayout)
{
    std::ostringstream out;
    topo::HidBlock block;
    block.product = std::nullopt;
    block.manufacturer = "Quenlar";
    block.serialNumber = std::nullopt;
    // Wider than 16 bits on purpose: 0x1012A keeps only its low part, 0x012A, and is written as
    // 0x12a.
    block.vendorId = 0x1012A;
    block.productId = 0xFFFF;
    block.versionNumber = 0x0111;
    topo::writeHidBlock(out, 3, block);
    EXPECT_EQ("HID Device: 3 (Unknown)\nVID: 0x12a\nPID: 0xffff\nVersion: 0x111\n"
              "Manufacturer: Quenlar\nSerial Number: Unknown\n" + kSep,
              out.str());
}

// The value is signed and 64 bits wide so that rows can hold negative and oversized numbers. The
// line is the expected text after "0x".
struct IdCase {
    std::int64_t value;
    const char* line;
};

// Prints a row as, for example, "0x1012a => 12a", which makes a failing case readable.
void PrintTo(const IdCase& row, std::ostream* out)
{
    *out << "0x" << std::hex << row.value << " => " << row.line;
}

class TopologyIdentifiers : public ::testing::TestWithParam<IdCase> {};

// Only the low 16 bits are written, whatever the platform gave.
TEST_P(TopologyIdentifiers, LowSixteenBitsInLowerCaseHex)
{
    std::ostringstream out;
    topo::UsbBlock block;
    block.idVendor = GetParam().value;
    topo::writeUsbBlock(out, 1, block);
    // The line breaks on both sides make the match cover the whole line. Without the last one, an
    // expected "12a" would also be found in "12ab".
    EXPECT_NE(std::string::npos, out.str().find(std::string("\nVID: 0x") + GetParam().line + "\n")) << out.str();
}

// Examples of the cut: 0x10000 has only zeros in its low 16 bits and gives "0", -1 has only ones
// and gives "ffff", and a value ending in 0ABC gives "abc".
INSTANTIATE_TEST_SUITE_P(Cases, TopologyIdentifiers,
                         ::testing::Values(IdCase{0x012A, "12a"}, IdCase{0x1012A, "12a"}, IdCase{0, "0"},
                                           IdCase{0x10000, "0"}, IdCase{0xFFFF, "ffff"}, IdCase{-1, "ffff"},
                                           IdCase{0x7FFFFFFFFFFF0ABC, "abc"}),
                         [](const ::testing::TestParamInfo<IdCase>& param) {
                             // Test names must be unique, and "12a", "0" and "ffff" each occur in
                             // two rows, so the index goes in front.
                             return "index" + std::to_string(param.index) + "_" + param.param.line;
                         });

TEST(TopologyStreamFlags, NumberIsDecimalOnAHexStreamAndTheStreamIsLeftInHex)
{
    std::ostringstream out;
    // The stream starts in hex, where a device number of 10 would come out as "a" if the writer
    // did not switch to decimal for it.
    out << std::hex;
    topo::UsbBlock block;
    block.idVendor = 0x46d;
    topo::writeUsbBlock(out, 10, block);
    // Written after the block to show the stream's state: "ff" means hex is in force, "255" would
    // mean decimal was left behind.
    out << 255;
    EXPECT_EQ(0u, out.str().find("USB Device: 10 ("));
    EXPECT_EQ("ff", out.str().substr(out.str().size() - 2));
}

TEST(TopologyStreamFlags, OtherFlagsAreNeitherSetNorReset)
{
    std::ostringstream out;
    // The writer puts its own "0x" in front, and showbase adds another prefix, in capitals because
    // of uppercase. The odd-looking "0x0X46D" below is the expected result of leaving the caller's
    // flags alone.
    out.setf(std::ios_base::uppercase | std::ios_base::showbase);
    out.fill('*');
    topo::HidBlock block;
    block.vendorId = 0x46d;
    topo::writeHidBlock(out, 1, block);
    EXPECT_NE(std::string::npos, out.str().find("\nVID: 0x0X46D\n")) << out.str();
    EXPECT_EQ('*', out.fill());
    EXPECT_TRUE(out.flags() & std::ios_base::uppercase);
    EXPECT_TRUE(out.flags() & std::ios_base::showbase);
}

TEST(TopologyStreamFlags, FailedStreamLosesTheTextQuietly)
{
    std::ostringstream out;
    // With badbit set, insertions do nothing and, by default, throw nothing. The writers must
    // simply run through and leave the text empty.
    out.setstate(std::ios_base::badbit);
    topo::writeBanner(out, topo::Section::usb);
    topo::writeUsbBlock(out, 1, topo::UsbBlock{});
    EXPECT_EQ("", out.str());
}

// The bytes are a std::string and not a C string because one row contains a zero byte, which would
// otherwise end the text.
struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
};

void PrintTo(const Utf8Case& row, std::ostream* out)
{
    *out << row.name;
}

class TopologyUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(TopologyUtf8, TextWithoutUtf8FormIsUnknown)
{
    // Valid text comes back unchanged, with no normalising or trimming. Anything else gives an
    // empty optional, which is the value the blocks write as "Unknown".
    const auto form = topo::utf8Form(GetParam().bytes);
    EXPECT_EQ(GetParam().valid, form.has_value());
    if (form) {
        EXPECT_EQ(GetParam().bytes, *form);
    }
}

// The rows sit on the edges of UTF-8: "max" is U+10FFFF and "beyond" the next value, the overlong
// forms use more bytes than their character needs, and "truncated" stops before its third byte.
// The zero byte is ordinary text here; its length is given explicitly so that the literal is not
// cut at it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TopologyUtf8,
    ::testing::Values(Utf8Case{"empty", "", true}, Utf8Case{"ascii", "Sona", true},
                      Utf8Case{"latin", "G\xC3\xA9rard", true}, Utf8Case{"cyrillic", "\xD0\x93\xD0\xB0", true},
                      Utf8Case{"emoji", "\xF0\x9F\x8E\xA7", true}, Utf8Case{"max", "\xF4\x8F\xBF\xBF", true},
                      Utf8Case{"latin1", "G\xE9rard", false}, Utf8Case{"overlong", "\xC0\xAF", false},
                      Utf8Case{"overlong3", "\xE0\x80\xAF", false}, Utf8Case{"surrogate", "\xED\xA0\x80", false},
                      Utf8Case{"beyond", "\xF4\x90\x80\x80", false}, Utf8Case{"truncated", "ab\xE2\x82", false},
                      Utf8Case{"lone", "\x80", false}, Utf8Case{"nul", std::string("a\0b", 3), true}),
    [](const ::testing::TestParamInfo<Utf8Case>& param) { return std::string(param.param.name); });

TEST(TopologyErrors, CodeInLowerCaseHexWithoutLeadingZeros)
{
    // The caller's text already ends in "0x", and only the digits are added. The code is unsigned,
    // so one with its top bit set keeps its eight digits and gets no minus sign.
    EXPECT_EQ("error: 0xe00002c2", topo::withErrorCode("error: 0x", 0xE00002C2u));
    EXPECT_EQ("error: 0x0", topo::withErrorCode("error: 0x", 0));
    EXPECT_EQ("error: 0x15", topo::withErrorCode("error: 0x", 21));
}

// ---- The sections from what the platform gave ----

std::vector<std::string> g_errors;
// Passed to the section writers as their error callback. The list is shared by the tests in this
// program, so each test that uses it clears it first.
void collect(const std::string& message)
{
    g_errors.push_back(message);
}

TEST(TopologySections, RegistryFailureGivesTheBannerAndOneErrorLine)
{
    g_errors.clear();
    qnl::platform::UsbRegistryListing registry;
    // 13 is 0xd in the expected message. The failure stops the section after its banner, even
    // though an entry is present.
    registry.error = 13;
    registry.entries.resize(1); // not reached
    std::ostringstream out;
    topo::writeUsbSection(out, registry, collect);
    EXPECT_EQ(kUsbBanner, out.str());
    EXPECT_EQ(std::vector<std::string>{"USBTopologyUtils:logUSBDevices: Couldn't create a master IOKit Port, error: 0xd"},
              g_errors);
}

TEST(TopologySections, SkippedEntriesTakeNoNumber)
{
    g_errors.clear();
    qnl::platform::UsbRegistryListing registry;
    // The entries that are to be written never set isDevice, so a new entry counts as a device by
    // default.
    registry.entries.resize(4);
    registry.entries[0].isDevice = false; // silently left out
    registry.entries[1].error = 5;        // logged, left out
    registry.entries[2].properties.productName = "first";
    registry.entries[3].properties.productName = "second";
    std::ostringstream out;
    topo::writeUsbSection(out, registry, collect);
    // The number counts blocks written, not positions in the list: the entry at index 2 becomes
    // device 1 and the one at index 3 becomes device 2.
    EXPECT_NE(std::string::npos, out.str().find("USB Device: 1 (first)\n"));
    EXPECT_NE(std::string::npos, out.str().find("USB Device: 2 (second)\n"));
    EXPECT_EQ(std::string::npos, out.str().find("USB Device: 3"));
    // Only the entry with an error is reported; the one that is no device leaves no trace in the
    // text or the log.
    EXPECT_EQ(std::vector<std::string>{"USBTopologyUtils:logUSBDevices: Couldn't get a device properties, error: 0x5"},
              g_errors);
}

TEST(TopologySections, EmptyHidSlotsLeaveGaps)
{
    // HID numbering differs from USB: the number is the slot's index plus one, so the filled slots
    // 1 and 3 become devices 2 and 4.
    std::vector<std::optional<qnl::platform::HidDeviceProperties>> devices(4);
    // Creates a record whose strings are all missing, which is different from an empty slot: it
    // gets a block, with "Unknown" as its name.
    devices[1].emplace();
    devices[3].emplace();
    std::ostringstream out;
    topo::writeHidSection(out, devices);
    const std::string text = out.str();
    EXPECT_EQ(0u, text.find(kHidBanner));
    EXPECT_NE(std::string::npos, text.find("HID Device: 2 (Unknown)\n"));
    EXPECT_NE(std::string::npos, text.find("HID Device: 4 (Unknown)\n"));
    EXPECT_EQ(kHidBanner.size(), text.find("HID Device: 2")); // nothing written for slot 1
}

// ---- The whole snapshot on fixture trees, against golden files ----

struct LogLine {
    std::string level;
    std::string source;
    std::string message;
};

// Each test starts with a fresh log folder and an empty device tree. It adds devices through the
// tree, takes a snapshot, and then looks at the text or the log.
class TopologySnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, LogWriter_init(QNL_SOURCE_DIR "/examples/config/log4cxx.xml", logs.path().c_str(), "Host",
                                    nullptr));
        // The entry and exit traces are debug messages, and one of the tests below reads them.
        LogWriter_setLogLevel(LogLevel_Debug);
        // From here on the platform code reads below the temporary folder, so the paths are looked
        // up as "sys/bus/..." inside it.
        overrides->root = sys.path();
    }

    // Goes through the public entry point, so one call writes both sections and also logs the
    // traces and errors that logLines reads.
    std::string snapshot()
    {
        std::ostringstream out;
        Quenlar::USBToplogyUtils::writeUSBTopologyToFile(out);
        return out.str();
    }

    // "date time [thread] LEVEL RefId:[id] source - message"
    std::vector<LogLine> logLines()
    {
        std::vector<LogLine> lines;
        for (const auto& line : qnl::test::readLines(logs / "Host.log")) {
            // There are two closing brackets to tell apart: the first "] " ends the thread part
            // and the one after "RefId:[" ends the id. The level lies between the first of them
            // and "RefId:[".
            const std::size_t ref = line.find("RefId:[");
            const std::size_t close = line.find("] ", ref);
            const std::size_t bracket = line.find("] ");
            // Lines without a reference id are passed over. When "RefId:[" is missing, the search
            // that starts from npos finds nothing either, so both tests agree.
            if (ref == std::string::npos || close == std::string::npos)
                continue;
            std::string level = line.substr(bracket + 2, ref - bracket - 2);
            // The level is padded with blanks to a fixed width; "WARN  " must become "WARN" before
            // it can be compared.
            level.erase(level.find_last_not_of(' ') + 1);
            const std::string rest = line.substr(close + 2);
            // The first " - " separates source and message, so a message may contain another one.
            // Blanks at the end of the message are kept, which the "exit " traces depend on.
            const std::size_t dash = rest.find(" - ");
            lines.push_back({level, rest.substr(0, dash), rest.substr(dash + 3)});
        }
        return lines;
    }

    std::vector<LogLine> errors()
    {
        std::vector<LogLine> result;
        for (auto& line : logLines())
            if (line.level == "ERROR")
                result.push_back(line);
        return result;
    }

    // Line by line, so that a difference names its line (and so its device and field).
    void expectGolden(const std::string& name)
    {
        const std::string want = qnl::test::readFile(qnl::test::fixture("usb/" + name));
        const std::string got = snapshot();
        const auto lines = [](const std::string& text) {
            std::vector<std::string> result;
            std::istringstream in(text);
            for (std::string line; std::getline(in, line);)
                result.push_back(line);
            return result;
        };
        const auto wantLines = lines(want);
        const auto gotLines = lines(got);
        // Runs to the longer of the two texts, so missing and surplus lines are both reported,
        // with "(no line)" on the shorter side.
        for (std::size_t i = 0; i < std::max(wantLines.size(), gotLines.size()); ++i)
            EXPECT_EQ(i < wantLines.size() ? wantLines[i] : "(no line)", i < gotLines.size() ? gotLines[i] : "(no line)")
                << "golden file " << name << ", line " << i + 1;
        // Splitting into lines hides whether the last one ended in a line break. Comparing the
        // full texts catches that.
        EXPECT_EQ(want, got) << "golden file " << name;
    }

    qnl::test::TempDir logs;
    qnl::test::TempDir sys;
    qnl::test::SysfsTree tree{sys.path()};
    qnl::test::ScopedOverrides overrides;
};

TEST_F(TopologySnapshot, NoDeviceGivesTheTwoBannersOnly)
{
    expectGolden("no_device.txt");
    // The tree has no sys folder at all here, and missing bus folders count as "no devices", not
    // as an error.
    EXPECT_TRUE(errors().empty());
}

TEST_F(TopologySnapshot, EmptyBusesGiveTheTwoBannersOnly)
{
    // The same golden file as for missing folders: an existing but empty bus must not be
    // distinguishable in the output.
    boost::filesystem::create_directories(sys / "sys/bus/usb/devices");
    boost::filesystem::create_directories(sys / "sys/bus/hid/devices");
    expectGolden("no_device.txt");
}

TEST_F(TopologySnapshot, ThreeUsbDevicesOneUnreadable)
{
    tree.usbDevice("usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"bcdDevice", "0601"},
                            {"product", "xHCI Host Controller"}, {"manufacturer", "Linux 6.1.0 xhci-hcd"},
                            {"serial", "0000:00:14.0"}});
    const std::string broken = tree.usbDevice("1-1", {{"idVendor", "0b0e"}, {"product", "Sona 20"}});
    // A folder in place of the attribute file can be opened but not read as a file. The read fails
    // with EISDIR, which is 21 and therefore 0x15 in the message checked below. This works for any
    // user, unlike removing read permission, which does not stop root.
    boost::filesystem::create_directories(broken + "/idProduct");
    // Comes after the broken device, to show that one failure does not end the listing.
    tree.usbDevice("1-2", {{"idVendor", "0b0e"}, {"idProduct", "0412"}, {"bcdDevice", "0100"},
                           {"product", "Sona 40"}, {"manufacturer", "Quenlar"}});
    expectGolden("three_usb_one_unreadable.txt");
    const auto errorLines = errors();
    ASSERT_EQ(1u, errorLines.size());
    EXPECT_EQ("USBTopologyUtils:logUSBDevices: Couldn't get a device properties, error: 0x15", errorLines[0].message);
    EXPECT_EQ(kUsbSource, errorLines[0].source);
}

TEST_F(TopologySnapshot, UnlistableRegistryLogsTheMasterPortError)
{
    // A plain file where the device folder should be: listing it fails with ENOTDIR, 20, which is
    // logged as 0x14. Unlike a missing folder, this counts as an error.
    qnl::test::writeFile(sys / "sys/bus/usb/devices", "");
    expectGolden("no_device.txt");
    const auto errorLines = errors();
    ASSERT_EQ(1u, errorLines.size());
    EXPECT_EQ("USBTopologyUtils:logUSBDevices: Couldn't create a master IOKit Port, error: 0x14", errorLines[0].message);
}

TEST_F(TopologySnapshot, HidListWithAHole)
{
    tree.usbDevice("1-4", {{"idVendor", "0b0e"}, {"idProduct", "0412"}, {"bcdDevice", "0111"},
                           {"product", "Sona 40"}, {"manufacturer", "Quenlar"}});
    tree.hidDevice("0003:0B0E:0412.0001", "1-4",
                   "DRIVER=hid-generic\nHID_ID=0003:00000B0E:00000412\nHID_NAME=Quenlar Sona 40\n"
                   "HID_PHYS=usb-0000:00:14.0-4/input0\nHID_UNIQ=\n",
                   {{"input5", "0111"}});
    // This device has no property text at all and stands between two complete ones. An empty slot
    // still uses up its number, so the device after it would be 3 and not 2.
    tree.hidDevice("0003:0B0E:0413.0002", "1-4", "");
    // The empty second argument means no USB device lies above this one, so its name and serial
    // number can only come from its own properties.
    tree.hidDevice("0005:0B0E:2401.0003", "", "HID_ID=0005:00000B0E:00002401\nHID_NAME=Sona BT\nHID_UNIQ=00:1a:7d:da:71:13\n",
                   {{"input9", "0002"}});
    // The USB block of 1-4 is part of the golden text; the HID section is what this case is about.
    expectGolden("hid_hole.txt");
    EXPECT_TRUE(errors().empty()); // the HID section never logs
}

// USB HID devices show their USB device's strings and release number, field by field as its
// USB block does: one with no input node, one whose strings are missing, a composite device
// with three HID interfaces; a Bluetooth keyboard below a USB adapter keeps its own.
TEST_F(TopologySnapshot, UsbHidDevicesAsTheirUsbDevice)
{
    tree.usbDevice("usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"bcdDevice", "0601"},
                            {"product", "xHCI Host Controller"}, {"manufacturer", "Linux 6.1.0-18-amd64 xhci-hcd"},
                            {"serial", "0000:00:14.0"}});
    tree.usbDevice("1-1", {{"idVendor", "1050"}, {"idProduct", "0407"}, {"bcdDevice", "0512"},
                           {"product", "Security Key"}, {"manufacturer", "Quenlar"}});
    // No map of input nodes is passed, so the release number cannot be read from an input node and
    // has to come from the USB device.
    tree.hidDevice("0003:1050:0407.0001", "1-1",
                   "DRIVER=hid-generic\nHID_ID=0003:00001050:00000407\nHID_NAME=Quenlar Security Key\n"
                   "HID_PHYS=usb-0000:00:14.0-1/input0\nHID_UNIQ=\nMODALIAS=hid:b0003g0001v00001050p00000407\n");
    tree.usbDevice("1-2", {{"idVendor", "0b0e"}, {"idProduct", "0412"}, {"bcdDevice", "0203"},
                           {"product", "Sona 40"}, {"manufacturer", "Quenlar"}, {"serial", "QS40-7781"}});
    // Each row gives the interface, the HID device name and the input node; an empty last entry
    // means the interface has none.
    const char* const headset[][3] = {{"1.3", "0003:0B0E:0412.0002", ""},
                                      {"1.4", "0003:0B0E:0412.0003", "input4"},
                                      {"1.5", "0003:0B0E:0412.0004", "input5"}};
    for (const auto& [interface, name, input] : headset) {
        std::map<std::string, std::string> inputs;
        // Leaves the map empty for the first interface, so one composite device covers both the
        // case with an input node and the one without.
        if (*input)
            inputs[input] = "0203";
        // Adding 2 to the interface text skips "1.", so "1.3" contributes "3" and HID_PHYS ends in
        // "input3". The three entries differ there while sharing one USB device and serial number.
        tree.hidDeviceIn(tree.usbInterface("1-2", interface), name,
                         std::string("DRIVER=hid-generic\nHID_ID=0003:00000B0E:00000412\nHID_NAME=Quenlar Sona 40\n"
                                     "HID_PHYS=usb-0000:00:14.0-2/input") +
                             (interface + 2) + "\nHID_UNIQ=QS40-7781\n",
                         inputs);
    }
    // Only identifiers are given here, while the HID entry below does carry a HID_NAME. The case
    // therefore tells whether the name is taken from the USB device or from the HID properties.
    tree.usbDevice("1-4", {{"idVendor", "0b0e"}, {"idProduct", "0414"}, {"bcdDevice", "0100"}});
    tree.hidDevice("0003:0B0E:0414.0005", "1-4",
                   "DRIVER=hid-generic\nHID_ID=0003:00000B0E:00000414\nHID_NAME=HID 0b0e:0414\n"
                   "HID_PHYS=usb-0000:00:14.0-4/input0\nHID_UNIQ=\n",
                   {{"input7", "0100"}});
    tree.usbDevice("1-7", {{"idVendor", "8087"}, {"idProduct", "0a2b"}, {"bcdDevice", "0001"}});
    // The keyboard hangs below a USB adapter in the tree, so looking for just any USB device above
    // it would find the adapter and show the wrong strings.
    tree.hidDeviceIn(tree.bluetoothConnection("1-7"), "0005:0B0E:2401.0006",
                     "DRIVER=hid-generic\nHID_ID=0005:00000B0E:00002401\nHID_NAME=Sona BT\n"
                     "HID_PHYS=f8:63:3f:01:02:03\nHID_UNIQ=00:1a:7d:da:71:13\n",
                     {{"input9", "0002"}});
    expectGolden("usb_hid.txt");
    EXPECT_TRUE(errors().empty());
}

TEST_F(TopologySnapshot, NonAsciiNames)
{
    // The names mix characters of two, three and four bytes, which must pass through unchanged.
    // The serial number has a single Latin-1 byte and so cannot be written as it is. In the last
    // device, the literal is split after \x9C because the following "be" would be read as further
    // hex digits of the escape.
    tree.usbDevice("2-1", {{"idVendor", "0b0e"}, {"idProduct", "0420"}, {"bcdDevice", "0203"},
                           {"product", "Casque G\xC3\xA9rard \xE2\x80\x93 \xD0\x93\xD0\xB0\xD1\x80\xD0\xBD\xD0\xB8\xD1\x82\xD1\x83\xD1\x80\xD0\xB0"},
                           {"manufacturer", "\xE6\x9D\xB1\xE4\xBA\xAC Audio \xF0\x9F\x8E\xA7"},
                           {"serial", "S\xE9rie"}}); // Latin-1 byte: no UTF-8 form
    // On USB the strings are the USB device's, written as its USB block writes them.
    tree.hidDevice("0003:0B0E:0420.0001", "2-1",
                   "HID_ID=0003:00000B0E:00000420\nHID_NAME=\xE6\x9D\xB1\xE4\xBA\xAC Audio Casque\nHID_UNIQ=S\xE9rie\n");
    // Elsewhere they are the device's own.
    tree.hidDevice("0005:0B0E:0421.0002", "",
                   "HID_ID=0005:00000B0E:00000421\nHID_NAME=\xC3\x9C" "bersetzer\nHID_UNIQ=\xFF\xFE\n");
    expectGolden("non_ascii.txt");
}

TEST_F(TopologySnapshot, WideAndMissingIdentifiers)
{
    // The vendor text is wider than 16 bits, and its low part is 012a. The product is zero, which
    // is a real value and not a missing one.
    tree.usbDevice("1-1", {{"idVendor", "1012a"}, {"idProduct", "0000"}, {"bcdDevice", "0100"},
                           {"product", "Wide"}});
    // Neither text gives a usable number: "zz" is not hex, and eighteen digits do not fit in 64
    // bits. The names also bring out the listing order, since "1-1.10" comes before "1-1.2" as
    // text but after it as a number.
    tree.usbDevice("1-1.10", {{"idVendor", "zz"}, {"idProduct", "ffffffffffffffffff"}});
    tree.usbDevice("1-1.2", {});
    // The version on the input node is wider than 16 bits as well, so the cut is tried on the HID
    // side too.
    tree.hidDevice("0003:012A:0000.0001", "", "HID_ID=0003:0001012A:00000000\nHID_NAME=Wide HID\n",
                   {{"input1", "0001ABCD"}});
    // Has a name but no HID_ID, so its identifiers are missing while the device itself is there.
    tree.hidDevice("0006:0000:0000.0002", "", "HID_NAME=No id\n");
    expectGolden("wide_ids.txt");
}

TEST_F(TopologySnapshot, SixTraceLinesInOrderWhateverTheDevices)
{
    tree.usbDevice("1-1", {{"product", "One"}});
    const std::string broken = tree.usbDevice("1-2", {});
    // Makes the second device unreadable, so an error is logged in the middle of the USB section.
    // The six traces must come out the same all the same.
    boost::filesystem::create_directories(broken + "/serial");
    // Called only for what it logs; the text is not looked at.
    snapshot();
    std::vector<std::pair<std::string, std::string>> traces;
    for (const auto& line : logLines())
        if (line.level == "DEBUG")
            traces.emplace_back(line.source, line.message);
    // The pairs are nested: the USB section ends before the HID section begins, and both lie
    // inside the outer call. The blank at the end of "exit " is part of the message.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {kTopologySource, "entry"}, {kUsbSource, "entry"}, {kUsbSource, "exit "},
        {kHidSource, "entry"},      {kHidSource, "exit "}, {kTopologySource, "exit "},
    };
    EXPECT_EQ(expected, traces);
}

TEST_F(TopologySnapshot, SectionsAloneAndTogether)
{
    tree.usbDevice("1-1", {{"product", "One"}});
    tree.hidDevice("0003:0000:0000.0001", "1-1", "HID_NAME=One\n");
    std::ostringstream usb;
    std::ostringstream hid;
    Quenlar::logUSBDevices(usb);
    Quenlar::logHIDDevices(hid);
    EXPECT_EQ(0u, usb.str().find(kUsbBanner));
    EXPECT_EQ(0u, hid.str().find(kHidBanner));
    // The snapshot is the USB section followed directly by the HID section, with nothing before,
    // between or after them. Calling the sections on their own must not change what a later
    // snapshot gives.
    EXPECT_EQ(usb.str() + hid.str(), snapshot());
}

} // namespace
