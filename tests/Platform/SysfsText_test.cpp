/*
 * Pins down how sysfs text becomes values: hexadecimal numbers, attribute values, HID uevents, USB
 * and HID properties, and finally the file reads that deliver such text. The tables run as
 * parameterized suites: a row carries its input and the expected result, and rowName turns its
 * name field into the test's name. The SysfsRead tests work on real files in a temporary folder;
 * the others hand strings straight to the parsers. The HID property tests feed the result of
 * parseHidUevent into hidProperties, so a change in the uevent parser can show up in both suites.
 */
#include "linux/SysfsText.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cerrno>

#include <sys/stat.h>

namespace sysfs = qnl::platform::sysfs;
using qnl::platform::sysfs::parseHex;

namespace {

// GoogleTest takes letters, digits and underscores in these names and wants them unique within a
// suite, so a row's name has to keep to that. A template, because each table has its own row type.
template <typename Case>
std::string rowName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// ---- Hexadecimal attributes ----

struct HexCase {
    const char* name;
    const char* text;
    // The width that the value must fit, in bits: 32 admits FFFFFFFF and turns down 100000000.
    unsigned bits;
    // No value means that the text is rejected, which is not the same as the 0 that "0000" gives.
    std::optional<std::uint64_t> value;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a row would be printed as a dump of its bytes.
void PrintTo(const HexCase& row, std::ostream* out)
{
    *out << row.name;
}

class SysfsHex : public ::testing::TestWithParam<HexCase> {};

TEST_P(SysfsHex, Parses)
{
    EXPECT_EQ(GetParam().value, parseHex(GetParam().text, GetParam().bits)) << GetParam().text;
}

// The limits come in pairs, the largest value that fits and the first that does not:
// 7fffffffffffffff passes with 63 bits, 8000000000000000 does not. What counts is the value and
// not the number of digits, so the sixteen digits 00000000FFFFFFFF still fit 32 bits. The prefix,
// blank and sign rows hold forms that strtoull would accept and parseHex must not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SysfsHex,
    ::testing::Values(HexCase{"LowerCase", "046d", 63, 0x46d}, HexCase{"UpperCase", "C52B", 63, 0xc52b},
                      HexCase{"Zero", "0000", 63, 0}, HexCase{"AboveSixteenBits", "1012a", 63, 0x1012a},
                      HexCase{"HidIdField", "0000046D", 32, 0x46d}, HexCase{"Max32", "FFFFFFFF", 32, 0xffffffffu},
                      HexCase{"Over32", "100000000", 32, std::nullopt},
                      HexCase{"LeadingZerosDoNotCount", "00000000FFFFFFFF", 32, 0xffffffffu},
                      HexCase{"Max63", "7fffffffffffffff", 63, 0x7fffffffffffffff},
                      HexCase{"Over63", "8000000000000000", 63, std::nullopt},
                      HexCase{"Max64", "ffffffffffffffff", 64, ~0ull},
                      HexCase{"Over64", "10000000000000000", 64, std::nullopt},
                      HexCase{"Empty", "", 63, std::nullopt}, HexCase{"Prefix", "0x12", 63, std::nullopt},
                      HexCase{"LeadingBlank", " 12", 63, std::nullopt}, HexCase{"NotADigit", "12g", 63, std::nullopt},
                      HexCase{"Sign", "-1", 63, std::nullopt}),
    rowName<HexCase>);

// ---- Attribute values ----

struct ValueCase {
    const char* name;
    // A std::string and not a C string, so that a row can hold a zero byte.
    std::string bytes;
    std::string value;
};

void PrintTo(const ValueCase& row, std::ostream* out)
{
    *out << row.name;
}

class SysfsAttributeValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SysfsAttributeValue, OneTrailingLineFeedGoes)
{
    EXPECT_EQ(GetParam().value, sysfs::attributeValue(GetParam().bytes));
}

// The NUL row needs its explicit lengths: built from the bare literal, the string would end before
// the zero byte and hold just "a". With length 4 it is a, NUL, b and line feed, and 3 bytes
// remain.
INSTANTIATE_TEST_SUITE_P(Cases, SysfsAttributeValue,
                         ::testing::Values(ValueCase{"AsTheKernelWritesIt", "046d\n", "046d"},
                                           ValueCase{"OnlyOneLineFeed", "two lines\n\n", "two lines\n"},
                                           ValueCase{"NoLineFeed", "Sona", "Sona"}, ValueCase{"Empty", "", ""},
                                           ValueCase{"OnlyALineFeed", "\n", ""},
                                           ValueCase{"CarriageReturnKept", "Sona\r\n", "Sona\r"},
                                           ValueCase{"NulKept", std::string("a\0b\n", 4), std::string("a\0b", 3)}),
                         rowName<ValueCase>);

// ---- A HID device's uevent ----

struct UeventCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> hidName;
    // Empty when the key is absent and also when its last value is empty, as after the keyboard's
    // HID_UNIQ= line.
    std::optional<std::string> uniq;
    // Bus, vendor and product are the three colon-separated fields of HID_ID. Each is optional by
    // itself, since one can be unreadable while the others stand.
    std::optional<std::uint32_t> bus;
    std::optional<std::uint32_t> vendor;
    std::optional<std::uint32_t> product;
};

void PrintTo(const UeventCase& row, std::ostream* out)
{
    *out << row.name;
}

class SysfsHidUevent : public ::testing::TestWithParam<UeventCase> {};

TEST_P(SysfsHidUevent, Parses)
{
    const sysfs::HidUevent uevent = sysfs::parseHidUevent(GetParam().bytes);
    EXPECT_EQ(GetParam().hidName, uevent.name);
    EXPECT_EQ(GetParam().uniq, uevent.uniq);
    EXPECT_EQ(GetParam().bus, uevent.bus);
    EXPECT_EQ(GetParam().vendor, uevent.vendor);
    EXPECT_EQ(GetParam().product, uevent.product);
}

// Converts to an empty optional of whatever type the column has, so one short name serves texts
// and numbers.
const std::nullopt_t none = std::nullopt;

// A later line of a key replaces the earlier one, even with an empty value. An HID_ID line with
// two or four fields is skipped whole, so the ids of the line before it stay. With three fields a
// bad one drops out alone: 0003:zz:0001012A gives bus 3, no vendor and product 0x1012a. A carriage
// return is not stripped, which is why C52B followed by one is no number and leaves the product
// empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, SysfsHidUevent,
    ::testing::Values(
        UeventCase{"UsbKeyboard",
                   "DRIVER=hid-generic\nHID_ID=0003:0000046D:0000C31C\nHID_NAME=Logitech USB Keyboard\n"
                   "HID_PHYS=usb-0000:00:14.0-2/input0\nHID_UNIQ=\nMODALIAS=hid:b0003g0001v0000046Dp0000C31C\n",
                   "Logitech USB Keyboard", none, 3u, 0x46du, 0xc31cu},
        UeventCase{"BluetoothWithAddress",
                   "DRIVER=microsoft\nHID_ID=0005:0000045E:000002E0\nHID_NAME=Xbox Wireless Controller\n"
                   "HID_PHYS=f4:b3:01:aa:bb:cc\nHID_UNIQ=98:7a:14:01:02:03\n",
                   "Xbox Wireless Controller", "98:7a:14:01:02:03", 5u, 0x45eu, 0x2e0u},
        UeventCase{"I2cTouchpad",
                   "DRIVER=hid-multitouch\nHID_ID=0018:000004F3:00003140\nHID_NAME=ELAN0001:00 04F3:3140\n"
                   "HID_PHYS=i2c-ELAN0001:00\nHID_UNIQ=\n",
                   "ELAN0001:00 04F3:3140", none, 0x18u, 0x4f3u, 0x3140u},
        UeventCase{"NoTrailingLineFeed", "HID_NAME=Keys", "Keys", none, none, none, none},
        UeventCase{"EqualsSignInTheValue", "HID_NAME=a=b\n", "a=b", none, none, none, none},
        UeventCase{"KeyMustMatchWhole", "XHID_NAME=x\nHID_NAME2=y\nhid_name=z\n", none, none, none, none, none},
        UeventCase{"LastLineOfAKeyCounts", "HID_NAME=first\nHID_NAME=second\nHID_UNIQ=a\nHID_UNIQ=\n", "second",
                   none, none, none, none},
        UeventCase{"IdWithTwoFieldsPassedOver", "HID_ID=0003:046D:C52B\nHID_ID=0003:046D\n", none, none, 3u, 0x46du,
                   0xc52bu},
        UeventCase{"IdWithFourFieldsPassedOver", "HID_ID=0003:046D:C52B\nHID_ID=1:2:3:4\n", none, none, 3u, 0x46du,
                   0xc52bu},
        UeventCase{"IdFieldsOneByOne", "HID_ID=0003:zz:0001012A\n", none, none, 3u, none, 0x1012au},
        UeventCase{"IdFieldBeyond32Bits", "HID_ID=100000000:1:\n", none, none, none, 1u, none},
        UeventCase{"LinesWithoutEqualsSign", "HID_ID\nHID_NAME\n\n=\n", none, none, none, none, none},
        UeventCase{"CarriageReturnIsPartOfTheValue", "HID_ID=0003:046D:C52B\r\nHID_NAME=Name\r\n", "Name\r", none,
                   3u, 0x46du, none},
        UeventCase{"Empty", "", none, none, none, none, none}),
    rowName<UeventCase>);

// ---- A USB device's attributes ----

TEST(SysfsUsbProperties, TextsAsTheyStandNumbersAsHex)
{
    // The values go by position: product, vendor and serial texts, then idVendor, idProduct and
    // bcdDevice in hexadecimal. An absent attribute and the unreadable "zz" both end as no value.
    const auto p = sysfs::usbProperties({std::string("Sona 40"), std::string(""), std::nullopt, std::string("0b0e"),
                                         std::string("zz"), std::string("0512")});
    EXPECT_EQ("Sona 40", p.productName);
    EXPECT_EQ(std::optional<std::string>(""), p.vendorName); // present but empty stays present
    EXPECT_FALSE(p.serialNumber);
    EXPECT_EQ(0x0b0e, p.idVendor);
    EXPECT_FALSE(p.idProduct);
    EXPECT_EQ(0x0512, p.bcdDevice);
}

// ---- What a HID device shows ----

struct HidCase {
    const char* name;
    std::string uevent;
    bool owned;
    std::optional<std::string> product;
    std::optional<std::string> manufacturer;
    std::optional<std::string> serial;
    std::optional<std::uint32_t> version;
};

void PrintTo(const HidCase& row, std::ostream* out)
{
    *out << row.name;
}

class SysfsHidProperties : public ::testing::TestWithParam<HidCase> {};

// The owner: a USB device that gives its product and serial strings and release 0x512, but no
// manufacturer string.
TEST_P(SysfsHidProperties, OwnerDescribesAUsbDevice)
{
    qnl::platform::UsbDeviceProperties owner;
    owner.productName = "Security Key";
    owner.serialNumber = "0012345";
    owner.idVendor = 0x1050;
    owner.idProduct = 0x0407;
    owner.bcdDevice = 0x0512;
    const auto uevent = sysfs::parseHidUevent(GetParam().uevent);
    // The last argument is the version for a device without an owner: OnUsb expects the owner's
    // 0x512, the two rows without one expect 0x111.
    const auto p = sysfs::hidProperties(uevent, GetParam().owned ? std::optional(owner) : std::nullopt, 0x0111u);
    EXPECT_EQ(GetParam().product, p.product);
    EXPECT_EQ(GetParam().manufacturer, p.manufacturer);
    EXPECT_EQ(GetParam().serial, p.serialNumber);
    EXPECT_EQ(GetParam().version, p.versionNumber);
    // Compared with the parsed uevent instead of a table column, because the ids must agree with
    // it whether or not there is an owner.
    EXPECT_EQ(uevent.vendor, p.vendorId);
    EXPECT_EQ(uevent.product, p.productId);
}

// The name differs from the owner's "Security Key", so the product column shows which source was
// used. The empty HID_UNIQ leaves no serial when there is no owner.
const std::string kYubikeyUevent = "HID_ID=0003:00001050:00000407\nHID_NAME=Yubico Security Key\nHID_UNIQ=\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SysfsHidProperties,
    ::testing::Values(HidCase{"OnUsb", kYubikeyUevent, true, "Security Key", none, "0012345", 0x512u},
                      HidCase{"WithoutOwner", kYubikeyUevent, false, "Yubico Security Key", none, none, 0x111u},
                      HidCase{"Bluetooth", "HID_ID=0005:0000046D:0000B01A\nHID_NAME=MX Keys\nHID_UNIQ=aa:bb\n", false,
                              "MX Keys", none, "aa:bb", 0x111u}),
    rowName<HidCase>);

// An owner's gaps are final: the product stays empty although the uevent has a name, and the
// version stays empty although 0x111 is passed. This plain test can share the suite's name because
// the parameterized one is registered as Cases/SysfsHidProperties.
TEST(SysfsHidProperties, OwnerWithoutReleaseNumberHasNoVersionNotTheInputs)
{
    const auto p = sysfs::hidProperties(sysfs::parseHidUevent(kYubikeyUevent),
                                        qnl::platform::UsbDeviceProperties{}, 0x0111u);
    EXPECT_FALSE(p.versionNumber);
    EXPECT_FALSE(p.product);
    EXPECT_FALSE(p.serialNumber);
}

// ---- Reading the files ----

TEST(SysfsRead, AbsentEmptyAndTrailingLineFeed)
{
    qnl::test::TempDir dir;
    qnl::test::writeFile(dir / "one", "text\n");
    qnl::test::writeFile(dir / "two", "two lines\n\n");
    qnl::test::writeFile(dir / "empty", "");
    // Absence is an ordinary answer, error 0 and no text, while an empty file gives a text of
    // length zero. Callers can tell the two apart by the optional.
    const auto missing = sysfs::read(dir / "missing");
    EXPECT_EQ(0, missing.error);
    EXPECT_FALSE(missing.text);
    EXPECT_EQ("text", sysfs::read(dir / "one").text);
    EXPECT_EQ("two lines\n", sysfs::read(dir / "two").text);
    EXPECT_EQ("", sysfs::read(dir / "empty").text);
    EXPECT_EQ(EISDIR, sysfs::read(dir.path()).error);
}

TEST(SysfsRead, WhatIsNoFileIsAnErrorNeverAWait)
{
    qnl::test::TempDir dir;
    ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0600));
    // On Linux a non-blocking open for reading succeeds on such a FIFO and the read then reports
    // end of file, which would pass for an empty file. ENXIO keeps the two apart.
    const auto fifo = sysfs::read(dir / "fifo"); // no writer: a blocking open would never return
    EXPECT_EQ(ENXIO, fifo.error);
    EXPECT_FALSE(fifo.text);
    qnl::test::writeFile(dir / "file", "x\n");
    // A path that runs through a plain file counts as absent, like a missing name, and not as an
    // error.
    const auto throughFile = sysfs::read(dir / "file/uevent");
    EXPECT_EQ(0, throughFile.error);
    EXPECT_FALSE(throughFile.text);
}

TEST(SysfsRead, NoAttributeIsLargerThanAPageOf64KiB)
{
    qnl::test::TempDir dir;
    // The limit is inclusive: 65536 bytes are returned whole, 65537 give EFBIG and no text instead
    // of a shortened one.
    qnl::test::writeFile(dir / "page", std::string(64 * 1024, 'a'));
    qnl::test::writeFile(dir / "more", std::string(64 * 1024 + 1, 'a'));
    EXPECT_EQ(64u * 1024, sysfs::read(dir / "page").text.value_or("").size());
    const auto more = sysfs::read(dir / "more");
    EXPECT_EQ(EFBIG, more.error);
    EXPECT_FALSE(more.text);
}

} // namespace
