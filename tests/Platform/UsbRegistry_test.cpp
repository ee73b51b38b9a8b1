/*
 * Checks how USB devices and HID devices are read from a sysfs tree. Each fixture test builds a
 * throwaway folder tree, points the platform root at it, and then calls UsbRegistry::devices() or
 * HidManager::devices() on what it built, so the tree must be complete before the call. The USB
 * half covers ordering, absent or malformed attributes and read errors. The HID half covers
 * sequence order and the choice between a USB owner's strings and version and the device's own
 * uevent and input nodes. A table of layouts drives that choice, with one parameterised test
 * comparing each result field by field.
 */
#include "platform/HidManager.h"
#include "SysfsTree.h"
#include "TestUtils.h"
#include "platform/UsbRegistry.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>

using qnl::platform::HidManager;
using qnl::platform::UsbRegistry;

namespace {

// Every test gets its own folder, tree and overrides, so nothing built by one test shows up in
// another. Member order matters: tree is initialised from dir.path(), so dir has to be declared
// first, and because members are destroyed in reverse, the overrides go before the folder they
// point into.
class SysfsReaders : public ::testing::Test {
protected:
    // Without this root the readers would not look at the folder that tree fills.
    void SetUp() override { overrides->root = dir.path(); }

    qnl::test::TempDir dir;
    qnl::test::SysfsTree tree{dir.path()};
    qnl::test::ScopedOverrides overrides;
};

TEST(UsbRegistryOrder, BusThenPortPathNumberByNumber)
{
    // Numbers compare by value, not as text: 1-2 comes before 1-10, and 1-1.2.1 before 1-1.10
    // because 2 is less than 10 at the first differing port. A root hub such as usb1 leads its own
    // bus, and names that fit neither pattern ("odd", "usbx") go last.
    const std::vector<std::string> expected = {"usb1", "1-1", "1-1.2", "1-1.2.1", "1-1.10", "1-2",
                                               "1-10", "usb2", "2-1",   "usb10",   "odd",    "usbx"};
    std::vector<std::string> names = expected;
    // Starting from the reverse order makes the sort do real work; input already in order could
    // pass with a weak comparison.
    std::reverse(names.begin(), names.end());
    std::sort(names.begin(), names.end(), UsbRegistry::before);
    EXPECT_EQ(expected, names);
}

TEST_F(SysfsReaders, NoUsbBusIsAnEmptyRegistryNotAnError)
{
    const auto listing = UsbRegistry::devices();
    EXPECT_EQ(0, listing.error);
    EXPECT_TRUE(listing.entries.empty());
}

TEST_F(SysfsReaders, RegistryThatCannotBeListedReportsItsErrno)
{
    // The path exists but is a plain file, so listing it fails with ENOTDIR. That differs from a
    // missing path, which the test above expects to give error 0.
    qnl::test::writeFile(dir / "sys/bus/usb/devices", "not a folder");
    EXPECT_EQ(ENOTDIR, UsbRegistry::devices().error);
}

TEST_F(SysfsReaders, UsbDevicesWithTheirPropertiesInRegistryOrder)
{
    // Devices are created in the order 1-2, 1-10, usb1, which is not the expected order, so the
    // listing has to sort them.
    tree.usbDevice("1-2", {{"idVendor", "046d"}, {"idProduct", "c52b"}, {"bcdDevice", "1201"},
                           {"product", "USB Receiver"}, {"manufacturer", "Logitech"}, {"serial", "A1"}});
    tree.usbDevice("1-10", {{"idVendor", "zz12"}}); // not a number; nothing else present
    tree.usbDevice("usb1", {{"idVendor", "1d6b"}, {"product", ""}});
    // Interfaces share the bus listing but are not devices.
    qnl::test::writeFile(dir / "sys/bus/usb/devices/1-2:1.0/bInterfaceClass", "03\n");

    const auto listing = UsbRegistry::devices();
    ASSERT_EQ(0, listing.error);
    ASSERT_EQ(3u, listing.entries.size());
    EXPECT_EQ("usb1", listing.entries[0].name);
    EXPECT_EQ("1-2", listing.entries[1].name);
    EXPECT_EQ("1-10", listing.entries[2].name);

    const auto& hub = listing.entries[0].properties;
    EXPECT_EQ(std::optional<std::string>(""), hub.productName); // present but empty stays present
    EXPECT_FALSE(hub.serialNumber);
    // Attribute text is read as hexadecimal, so "1d6b" gives 0x1d6b. Comparing a plain number with
    // an optional needs no presence check first: an empty optional is unequal to every number and
    // simply fails the expectation.
    EXPECT_EQ(0x1d6b, hub.idVendor);
    EXPECT_FALSE(hub.idProduct);

    const auto& receiver = listing.entries[1].properties;
    EXPECT_EQ("USB Receiver", receiver.productName);
    EXPECT_EQ("Logitech", receiver.vendorName);
    EXPECT_EQ("A1", receiver.serialNumber);
    EXPECT_EQ(0x046d, receiver.idVendor);
    EXPECT_EQ(0xc52b, receiver.idProduct);
    EXPECT_EQ(0x1201, receiver.bcdDevice);

    // A malformed number reads as absent and leaves the entry's error at 0, unlike an attribute
    // that cannot be read at all.
    EXPECT_FALSE(listing.entries[2].properties.idVendor);
    EXPECT_EQ(0, listing.entries[2].error);
}

TEST_F(SysfsReaders, UnreadableAttributeFailsTheWholeEntry)
{
    const std::string folder = tree.usbDevice("1-1", {{"product", "Headset"}});
    // A folder where a file belongs cannot be read, whoever runs the test.
    boost::filesystem::create_directories(folder + "/serial");
    const auto listing = UsbRegistry::devices();
    // The entry stays in the list carrying its own error instead of being dropped.
    ASSERT_EQ(1u, listing.entries.size());
    EXPECT_EQ(EISDIR, listing.entries[0].error);
    // "Headset" was readable, but a failed entry gives out no partial properties.
    EXPECT_FALSE(listing.entries[0].properties.productName);
}

TEST_F(SysfsReaders, EntriesThatAreNoFolderAreNoDevices)
{
    qnl::test::writeFile(dir / "sys/bus/usb/devices/1-1", "stray file");
    // The link's target does not exist, so this covers a name that is listed but leads nowhere,
    // next to the plain file above.
    boost::filesystem::create_symlink(dir / "nowhere", dir / "sys/bus/usb/devices/1-2");
    const auto listing = UsbRegistry::devices();
    ASSERT_EQ(2u, listing.entries.size());
    for (const auto& entry : listing.entries) {
        EXPECT_FALSE(entry.isDevice) << entry.name;
        EXPECT_EQ(0, entry.error) << entry.name;
    }
}

TEST_F(SysfsReaders, NoHidBusIsAnEmptyList)
{
    EXPECT_TRUE(HidManager::devices().empty());
}

// Position follows the hexadecimal number after the last dot of the folder name, not creation
// order: 000A, 0002, 0003 are created and come back as 2, 3, 10. A device whose uevent is empty
// keeps its place as an empty slot, so callers must test each element before using it.
TEST_F(SysfsReaders, HidDevicesInSequenceOrderWithHoles)
{
    tree.usbDevice("1-3", {{"idVendor", "0b0e"}, {"idProduct", "0412"}, {"bcdDevice", "0512"},
                           {"product", "Sona 40"}, {"manufacturer", "Quenlar"}});
    tree.hidDevice("0003:0B0E:0412.000A", "1-3",
                   "DRIVER=hid-generic\nHID_ID=0003:00000B0E:00000412\nHID_NAME=Quenlar Sona 40\n"
                   "HID_PHYS=usb-0000:00:14.0-3/input0\nHID_UNIQ=\nMODALIAS=hid:b0003g0001v00000B0Ep00000412\n",
                   {{"input12", "0111"}});
    tree.hidDevice("0003:0B0E:0412.0002", "1-3", ""); // gone before its uevent was read
    // Bluetooth LE through uhid: the input with the lowest number gives the version.
    tree.hidDevice("0005:0B0E:2401.0003", "",
                   "HID_ID=0005:00000B0E:00002401\nHID_NAME=Sona BT\nHID_UNIQ=aa:bb:cc:dd:ee:ff\n",
                   {{"input12", "0111"}, {"input7", "0210"}});

    const auto devices = HidManager::devices();
    ASSERT_EQ(3u, devices.size());
    EXPECT_FALSE(devices[0]); // sequence 2
    ASSERT_TRUE(devices[1]);  // sequence 3
    ASSERT_TRUE(devices[2]);  // sequence 0xA

    const auto& wired = *devices[2];
    EXPECT_EQ("Sona 40", wired.product); // the USB device's string, not HID_NAME
    EXPECT_EQ("Quenlar", wired.manufacturer);
    EXPECT_FALSE(wired.serialNumber);
    EXPECT_EQ(0x0b0eu, wired.vendorId);
    EXPECT_EQ(0x0412u, wired.productId);
    EXPECT_EQ(0x0512u, wired.versionNumber); // bcdDevice, not the input's version

    const auto& wireless = *devices[1];
    EXPECT_EQ("Sona BT", wireless.product);
    EXPECT_FALSE(wireless.manufacturer);
    EXPECT_EQ("aa:bb:cc:dd:ee:ff", wireless.serialNumber);
    // Input nodes are compared by number. As text, "input12" sorts before "input7" and would give
    // 0x0111 instead.
    EXPECT_EQ(0x0210u, wireless.versionNumber); // input7 before input12
}

// Where a HID device sits, and which USB device (if any) it takes its strings from.
struct OwnerCase {
    // Also used as the suffix of the generated test name, so it has to be unique in the table and
    // made of letters, digits or underscores.
    const char* name;
    // Builds the device in the tree; answers what the list should say of it.
    std::function<qnl::platform::HidDeviceProperties(qnl::test::SysfsTree&)> build;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; otherwise it
// would dump the struct's bytes.
void PrintTo(const OwnerCase& row, std::ostream* out)
{
    *out << row.name;
}

// Has no serial on purpose: the paired-device row relies on that to expect an empty serial.
const std::map<std::string, std::string> kReceiver = {{"idVendor", "046d"},   {"idProduct", "c52b"},
                                                      {"bcdDevice", "1211"},  {"product", "USB Receiver"},
                                                      {"manufacturer", "Logitech"}};

qnl::platform::HidDeviceProperties expected(std::optional<std::string> product, std::optional<std::string> maker,
                                            std::optional<std::string> serial, std::uint32_t vendor,
                                            std::uint32_t productId, std::optional<std::uint32_t> version)
{
    qnl::platform::HidDeviceProperties p;
    p.product = std::move(product);
    p.manufacturer = std::move(maker);
    p.serialNumber = std::move(serial);
    p.vendorId = vendor;
    p.productId = productId;
    p.versionNumber = version;
    return p;
}

// The builders run only when their test does, on that test's own tree. The device being checked
// must have the highest sequence number in its row, because the test looks at the last element of
// the list.
const OwnerCase kOwnerCases[] = {
    {"VendorInterfaceWithoutInputNode",
     [](qnl::test::SysfsTree& tree) {
         tree.usbDevice("1-2", {{"idVendor", "0b0e"}, {"idProduct", "0412"}, {"bcdDevice", "0512"},
                                {"product", "Sona 40"}, {"manufacturer", "Quenlar"}, {"serial", "QS40-7781"}});
         tree.hidDeviceIn(tree.usbInterface("1-2", "1.3"), "0003:0B0E:0412.0001",
                          "DRIVER=hid-generic\nHID_ID=0003:00000B0E:00000412\nHID_NAME=Quenlar Sona 40\n"
                          "HID_PHYS=usb-0000:00:14.0-2/input3\nHID_UNIQ=QS40-7781\n");
         // The version is the owner's bcdDevice, so it is known even though this interface has no
         // input node.
         return expected("Sona 40", "Quenlar", "QS40-7781", 0xb0e, 0x412, 0x512);
     }},
    {"DeviceBehindAHubWithoutStrings",
     [](qnl::test::SysfsTree& tree) {
         tree.usbDevice("1-1", {{"idVendor", "05e3"}, {"idProduct", "0610"}, {"product", "USB2.1 Hub"}});
         tree.usbDevice("1-1.4", {{"idVendor", "0b0e"}, {"idProduct", "0414"}, {"bcdDevice", "0100"}});
         tree.hidDevice("0003:0B0E:0414.0001", "1-1.4",
                        "HID_ID=0003:00000B0E:00000414\nHID_NAME=HID 0b0e:0414\nHID_UNIQ=\n", {{"input3", "0100"}});
         // The nearest USB device is the owner even when it has no strings. The result neither
         // climbs to the hub's "USB2.1 Hub" nor falls back to HID_NAME.
         return expected(std::nullopt, std::nullopt, std::nullopt, 0xb0e, 0x414, 0x100);
     }},
    {"PairedDeviceBelowItsReceiver",
     [](qnl::test::SysfsTree& tree) {
         tree.usbDevice("1-3", kReceiver);
         const std::string receiver = tree.usbInterface("1-3", "1.2") + "/0003:046D:C52B.0003";
         tree.hidDeviceIn(tree.usbInterface("1-3", "1.2"), "0003:046D:C52B.0003",
                          "DRIVER=logitech-djreceiver\nHID_ID=0003:0000046D:0000C52B\nHID_NAME=Logitech USB Receiver\n");
         tree.hidDeviceIn(receiver, "0003:046D:4082.0004",
                          "DRIVER=logitech-hidpp-device\nHID_ID=0003:0000046D:00004082\nHID_NAME=Logitech MX Master 3\n"
                          "HID_UNIQ=4082-a1-b2-c3-d4\n",
                          {{"input20", "0111"}});
         // Two sources are mixed here: the product id 0x4082 comes from the device's own HID_ID,
         // while strings and version 0x1211 come from the receiver's USB device. HID_UNIQ is not
         // used to fill the missing serial.
         return expected("USB Receiver", "Logitech", std::nullopt, 0x46d, 0x4082, 0x1211);
     }},
    {"BluetoothBelowAUsbAdapterKeepsItsOwn",
     [](qnl::test::SysfsTree& tree) {
         tree.usbDevice("1-7", {{"idVendor", "8087"}, {"idProduct", "0a2b"}, {"bcdDevice", "0001"}});
         tree.hidDeviceIn(tree.bluetoothConnection("1-7"), "0005:046D:B01A.0005",
                          "DRIVER=hid-generic\nHID_ID=0005:0000046D:0000B01A\nHID_NAME=MX Anywhere 2S\n"
                          "HID_PHYS=f8:63:3f:01:02:03\nHID_UNIQ=d1:2c:3e:4f:50:61\n",
                          {{"input25", "0003"}});
         // Bus 0005 in HID_ID is not USB, so the adapter above is ignored: the version is the
         // input's 0x3, not the adapter's 0x1.
         return expected("MX Anywhere 2S", std::nullopt, "d1:2c:3e:4f:50:61", 0x46d, 0xb01a, 0x3);
     }},
    {"I2cKeepsItsOwn",
     [](qnl::test::SysfsTree& tree) {
         tree.hidDeviceIn("/sys/devices/pci0000:00/0000:00:15.1/i2c_designware.1/i2c-1/i2c-ELAN0001:00",
                          "0018:04F3:3140.0006",
                          "DRIVER=hid-multitouch\nHID_ID=0018:000004F3:00003140\nHID_NAME=ELAN0001:00 04F3:3140\n"
                          "HID_PHYS=i2c-ELAN0001:00\nHID_UNIQ=\n",
                          {{"input14", "0100"}});
         // An empty HID_UNIQ counts as no serial, not as an empty string.
         return expected("ELAN0001:00 04F3:3140", std::nullopt, std::nullopt, 0x4f3, 0x3140, 0x100);
     }},
    {"UsbBusWithoutUsbDeviceAboveKeepsItsOwn",
     [](qnl::test::SysfsTree& tree) {
         tree.hidDevice("0003:1209:0001.0007", "", "HID_ID=0003:00001209:00000001\nHID_NAME=uhid test\nHID_UNIQ=u1\n",
                        {{"input2", "0042"}});
         // The bus number alone does not decide: with no USB device above, a device on bus 0003
         // uses its own name, serial and input version.
         return expected("uhid test", std::nullopt, "u1", 0x1209, 0x1, 0x42);
     }},
    {"OwnerWithUnreadableStrings",
     [](qnl::test::SysfsTree& tree) {
         const std::string device = tree.usbDevice("1-5", {{"idVendor", "0b0e"}, {"bcdDevice", "0300"}});
         boost::filesystem::create_directories(device + "/product"); // left out of the USB section too
         tree.hidDevice("0003:0B0E:0415.0001", "1-5", "HID_ID=0003:00000B0E:00000415\nHID_NAME=Quenlar Sona\n",
                        {{"input1", "0300"}});
         // One unreadable attribute discards the owner's whole entry, so its readable bcdDevice
         // 0300 is lost too. There is still an owner, so neither HID_NAME nor input1's version
         // steps in.
         return expected(std::nullopt, std::nullopt, std::nullopt, 0xb0e, 0x415, std::nullopt);
     }},
};

class HidOwners : public SysfsReaders, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(HidOwners, StringsAndVersionFromTheRightPlace)
{
    const auto want = GetParam().build(tree);
    const auto devices = HidManager::devices();
    ASSERT_FALSE(devices.empty());
    // Both checks must stop the test: back() on an empty list, or dereferencing an empty slot, is
    // undefined behaviour.
    ASSERT_TRUE(devices.back());
    const auto& got = *devices.back();
    EXPECT_EQ(want.product, got.product);
    EXPECT_EQ(want.manufacturer, got.manufacturer);
    EXPECT_EQ(want.serialNumber, got.serialNumber);
    EXPECT_EQ(want.vendorId, got.vendorId);
    EXPECT_EQ(want.productId, got.productId);
    EXPECT_EQ(want.versionNumber, got.versionNumber);
}

INSTANTIATE_TEST_SUITE_P(Layouts, HidOwners, ::testing::ValuesIn(kOwnerCases),
                         [](const ::testing::TestParamInfo<OwnerCase>& row) { return std::string(row.param.name); });

TEST_F(SysfsReaders, CompositeDeviceGivesEveryInterfaceTheSameStrings)
{
    tree.usbDevice("2-1", {{"idVendor", "0b0e"}, {"idProduct", "0420"}, {"bcdDevice", "0203"},
                           {"product", "Sona 60"}, {"manufacturer", "Quenlar"}, {"serial", "S60"}});
    const char* const interfaces[] = {"1.0", "1.1", "1.3"};
    for (int i = 0; i < 3; ++i) {
        const std::string name = "0003:0B0E:0420.000" + std::to_string(i + 1);
        // The first two interfaces get input10 and input11 with version 0111, and the third gets
        // none. All three must still report 0x0203, which shows that the owner's bcdDevice wins
        // with or without an input node.
        tree.hidDeviceIn(tree.usbInterface("2-1", interfaces[i]), name,
                         "HID_ID=0003:00000B0E:00000420\nHID_NAME=Quenlar Sona 60\nHID_PHYS=usb-0000:00:14.0-1/input" +
                             std::to_string(i) + "\nHID_UNIQ=S60\n",
                         i < 2 ? std::map<std::string, std::string>{{"input" + std::to_string(10 + i), "0111"}}
                               : std::map<std::string, std::string>{});
    }
    const auto devices = HidManager::devices();
    ASSERT_EQ(3u, devices.size());
    for (const auto& device : devices) {
        ASSERT_TRUE(device);
        EXPECT_EQ("Sona 60", device->product);
        EXPECT_EQ("Quenlar", device->manufacturer);
        EXPECT_EQ("S60", device->serialNumber);
        EXPECT_EQ(0x0203u, device->versionNumber);
    }
}

} // namespace
