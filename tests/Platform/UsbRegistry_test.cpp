/*
 * Builds small sysfs trees in a temporary root and checks how UsbRegistry and HidManager list
 * them. The USB part covers order, attribute parsing and the difference between an absent bus, an
 * unreadable one and a broken entry. The HID part combines a device's uevent text with data from
 * its USB parent and its input nodes. The fixture sets the root before each test, so the readers
 * stay inside that tree.
 */
#include "platform/HidManager.h"
#include "SysfsTree.h"
#include "TestUtils.h"
#include "platform/UsbRegistry.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

using qnl::platform::HidManager;
using qnl::platform::UsbRegistry;

namespace {

class SysfsReaders : public ::testing::Test {
protected:
    void SetUp() override { overrides->root = dir.path(); }

    qnl::test::TempDir dir;
    // Uses dir.path() in its initialiser, so dir has to be declared above it.
    qnl::test::SysfsTree tree{dir.path()};
    qnl::test::ScopedOverrides overrides;
};

TEST(UsbRegistryOrder, BusThenPortPathNumberByNumber)
{
    // Numbers compare as numbers, so 1-1.2 comes before 1-1.10 and usb2 before usb10. A hub
    // precedes what hangs on it, as 1-1 does 1-1.2, and names that fit no pattern go last.
    const std::vector<std::string> expected = {"usb1", "1-1", "1-1.2", "1-1.2.1", "1-1.10", "1-2",
                                               "1-10", "usb2", "2-1",   "usb10",   "odd",    "usbx"};
    std::vector<std::string> names = expected;
    // Sorting starts from the reverse order, so a comparison that does nothing cannot pass.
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
    // A plain file where the folder belongs makes the listing fail with ENOTDIR, while a missing
    // folder counts as no devices.
    qnl::test::writeFile(dir / "sys/bus/usb/devices", "not a folder");
    EXPECT_EQ(ENOTDIR, UsbRegistry::devices().error);
}

TEST_F(SysfsReaders, UsbDevicesWithTheirPropertiesInRegistryOrder)
{
    tree.usbDevice("1-2", {{"idVendor", "046d"}, {"idProduct", "c52b"}, {"bcdDevice", "1201"},
                           {"product", "USB Receiver"}, {"manufacturer", "Logitech"}, {"serial", "A1"}});
    tree.usbDevice("1-10", {{"idVendor", "zz12"}}); // not a number; nothing else present
    tree.usbDevice("usb1", {{"idVendor", "1d6b"}, {"product", ""}});
    // Interfaces share the bus listing but are not devices.
    qnl::test::writeFile(dir / "sys/bus/usb/devices/1-2:1.0/bInterfaceClass", "03\n");

    const auto listing = UsbRegistry::devices();
    ASSERT_EQ(0, listing.error);
    // The interface 1-2:1.0 written above is not among the three.
    ASSERT_EQ(3u, listing.entries.size());
    EXPECT_EQ("usb1", listing.entries[0].name);
    EXPECT_EQ("1-2", listing.entries[1].name);
    EXPECT_EQ("1-10", listing.entries[2].name);

    const auto& hub = listing.entries[0].properties;
    EXPECT_EQ(std::optional<std::string>(""), hub.productName); // present but empty stays present
    EXPECT_FALSE(hub.serialNumber);
    // Attribute text is read as hexadecimal: "1d6b" is 0x1d6b, and idProduct, which was not
    // written, stays without a value.
    EXPECT_EQ(0x1d6b, hub.idVendor);
    EXPECT_FALSE(hub.idProduct);

    const auto& receiver = listing.entries[1].properties;
    EXPECT_EQ("USB Receiver", receiver.productName);
    EXPECT_EQ("Logitech", receiver.vendorName);
    EXPECT_EQ("A1", receiver.serialNumber);
    EXPECT_EQ(0x046d, receiver.idVendor);
    EXPECT_EQ(0xc52b, receiver.idProduct);
    EXPECT_EQ(0x1201, receiver.bcdDevice);

    // "zz12" is no number, so the field stays empty, but the entry itself is still valid with
    // error 0.
    EXPECT_FALSE(listing.entries[2].properties.idVendor);
    EXPECT_EQ(0, listing.entries[2].error);
}

TEST_F(SysfsReaders, UnreadableAttributeFailsTheWholeEntry)
{
    const std::string folder = tree.usbDevice("1-1", {{"product", "Headset"}});
    // A folder where a file belongs cannot be read, whoever runs the test.
    boost::filesystem::create_directories(folder + "/serial");
    const auto listing = UsbRegistry::devices();
    ASSERT_EQ(1u, listing.entries.size());
    EXPECT_EQ(EISDIR, listing.entries[0].error);
    // The product could be read, yet it is withheld: an entry with an error carries no partial
    // properties.
    EXPECT_FALSE(listing.entries[0].properties.productName);
}

TEST_F(SysfsReaders, EntriesThatAreNoFolderAreNoDevices)
{
    qnl::test::writeFile(dir / "sys/bus/usb/devices/1-1", "stray file");
    boost::filesystem::create_symlink(dir / "nowhere", dir / "sys/bus/usb/devices/1-2");
    const auto listing = UsbRegistry::devices();
    ASSERT_EQ(2u, listing.entries.size());
    for (const auto& entry : listing.entries) {
        // A stray file and a dangling link stay in the listing, marked as no device and without an
        // error, so callers have to look at isDevice.
        EXPECT_FALSE(entry.isDevice) << entry.name;
        EXPECT_EQ(0, entry.error) << entry.name;
    }
}

TEST_F(SysfsReaders, NoHidBusIsAnEmptyList)
{
    EXPECT_TRUE(HidManager::devices().empty());
}

TEST_F(SysfsReaders, HidDevicesInSequenceOrderWithHoles)
{
    tree.usbDevice("1-3", {{"idVendor", "0b0e"}, {"manufacturer", "Quenlar"}});
    // The part after the last dot is a hexadecimal sequence number and sets the order: 0002, 0003,
    // then 000A, although this one is created first.
    tree.hidDevice("0003:0B0E:0412.000A", "1-3",
                   "DRIVER=hid-generic\nHID_ID=0003:00000B0E:00000412\nHID_NAME=Quenlar Sona\n"
                   "HID_PHYS=usb-0000:00:14.0-3/input3\nHID_UNIQ=\nMODALIAS=hid:b0003g0001v00000B0Ep00000412\n",
                   {{"input12", "0111"}, {"input7", "0210"}});
    tree.hidDevice("0003:0B0E:0413.0002", "1-3", ""); // gone before its uevent was read
    // Bluetooth: no USB parent, even though the adapter above it may be a USB device.
    tree.hidDevice("0005:0B0E:2401.0003", "",
                   "HID_ID=0005:00000B0E:00002401\nHID_NAME=Sona BT\nHID_UNIQ=aa:bb:cc:dd:ee:ff\n");

    const auto devices = HidManager::devices();
    ASSERT_EQ(3u, devices.size());
    // The device without uevent text keeps its place as an empty element, so each element must be
    // tested before it is used.
    EXPECT_FALSE(devices[0]); // sequence 2
    ASSERT_TRUE(devices[1]);  // sequence 3
    ASSERT_TRUE(devices[2]);  // sequence 0xA

    const auto& wired = *devices[2];
    EXPECT_EQ("Quenlar Sona", wired.product);
    // Comes from the USB parent 1-3, since the uevent text has no manufacturer.
    EXPECT_EQ("Quenlar", wired.manufacturer);
    // An empty HID_UNIQ means no serial number here, unlike an empty USB attribute, which stays
    // present.
    EXPECT_FALSE(wired.serialNumber);
    EXPECT_EQ(0x0b0eu, wired.vendorId);
    EXPECT_EQ(0x0412u, wired.productId);
    // Input nodes are ordered by number too; as text, input12 would come first and give 0x0111.
    EXPECT_EQ(0x0210u, wired.versionNumber); // input7 before input12

    const auto& wireless = *devices[1];
    EXPECT_EQ("Sona BT", wireless.product);
    EXPECT_FALSE(wireless.manufacturer);
    EXPECT_EQ("aa:bb:cc:dd:ee:ff", wireless.serialNumber);
    // No input node was created for this device, so there is nothing to take a version from.
    EXPECT_FALSE(wireless.versionNumber);
}

} // namespace
