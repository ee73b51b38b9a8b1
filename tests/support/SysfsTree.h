#pragma once

// Builds small sysfs trees for the USB and HID readers, laid out as the kernel does: device
// folders below /sys/devices, each USB interface below its device and each HID device below
// its interface (or its Bluetooth connection, or uhid), with a hidraw node and its input
// nodes; the bus listings are relative links to them, as in /sys/bus/*/devices.

#include "TestUtils.h"

#include <boost/filesystem.hpp>

#include <map>
#include <string>

namespace qnl::test {

class SysfsTree {
public:
    explicit SysfsTree(const std::string& root) : m_root(root) {}

    // HID devices that user space made through /dev/uhid (Bluetooth LE keyboards, test devices).
    static inline const std::string kUhid = "/sys/devices/virtual/misc/uhid";

    // A USB device "1-2" (or root hub "usb1") with the given attribute files, each written
    // with a trailing line feed as the kernel does. Answers its folder on disk.
    std::string usbDevice(const std::string& name, const std::map<std::string, std::string>& attributes);
    // Interface `number` ("1.0": configuration 1, interface 0) of USB device `device`, made
    // with its attributes and link when new. Answers its sysfs path (".../1-2/1-2:1.0").
    std::string usbInterface(const std::string& device, const std::string& number);
    // A Bluetooth connection of the adapter on USB device `adapter`: ".../1-7/1-7:1.0/bluetooth/hci0/hci0:256".
    std::string bluetoothConnection(const std::string& adapter);

    // A HID device `name` in the folder at sysfs path `parent`. `uevent` is written as given
    // unless empty, in which case no uevent file is made. `inputVersions` maps an "inputN"
    // name to its id/version. Answers its folder on disk.
    std::string hidDeviceIn(const std::string& parent, const std::string& name, const std::string& uevent,
                            const std::map<std::string, std::string>& inputVersions = {});
    // The same below interface 1.0 of USB device `usbParent`, or below uhid when it is empty.
    std::string hidDevice(const std::string& name, const std::string& usbParent, const std::string& uevent,
                          const std::map<std::string, std::string>& inputVersions = {});

    const std::string& root() const { return m_root; }

private:
    std::string m_root;
    int m_hidraw = 0;
    int m_event = 0;
};

namespace sysfs_tree_detail {

inline const std::string kController = "/sys/devices/pci0000:00/0000:00:14.0";

inline std::string busOf(const std::string& usbName)
{
    if (usbName.compare(0, 3, "usb") == 0)
        return usbName.substr(3);
    return usbName.substr(0, usbName.find('-'));
}

// "1-2.3" lives below "1-2", which lives below "usb1".
inline std::string usbFolder(const std::string& name)
{
    if (name.compare(0, 3, "usb") == 0)
        return kController + "/" + name;
    const std::size_t dot = name.rfind('.');
    const std::string parent = dot == std::string::npos ? "usb" + busOf(name) : name.substr(0, dot);
    return usbFolder(parent) + "/" + name;
}

// The link at sysfs path `linkPath` to sysfs path `target`, relative as the kernel makes it:
// /sys/bus/hid/devices/X -> ../../../devices/pci0000:00/.../X. Nothing is made when
// something stands there already.
inline void link(const std::string& root, const std::string& target, const std::string& linkPath)
{
    namespace fs = boost::filesystem;
    const fs::path from = fs::path(linkPath).parent_path();
    fs::create_directories(root + from.string());
    if (fs::exists(fs::symlink_status(root + linkPath)))
        return;
    fs::create_symlink(fs::path(target).lexically_relative(from), root + linkPath);
}

inline std::string value(const std::string& uevent, const std::string& key)
{
    const std::size_t at = uevent.find(key + "=");
    if (at == std::string::npos || (at != 0 && uevent[at - 1] != '\n'))
        return "";
    const std::size_t start = at + key.size() + 1;
    return uevent.substr(start, uevent.find('\n', start) - start);
}

} // namespace sysfs_tree_detail

inline std::string SysfsTree::usbDevice(const std::string& name, const std::map<std::string, std::string>& attributes)
{
    const std::string folder = sysfs_tree_detail::usbFolder(name);
    boost::filesystem::create_directories(m_root + folder);
    writeFile(m_root + folder + "/uevent", "DEVTYPE=usb_device\nDRIVER=usb\nBUSNUM=00" +
                                               sysfs_tree_detail::busOf(name) + "\n");
    for (const auto& [attribute, value] : attributes)
        writeFile(m_root + folder + "/" + attribute, value + "\n");
    sysfs_tree_detail::link(m_root, folder, "/sys/bus/usb/devices/" + name);
    return m_root + folder;
}

inline std::string SysfsTree::usbInterface(const std::string& device, const std::string& number)
{
    const std::string name = device + ":" + number;
    const std::string folder = sysfs_tree_detail::usbFolder(device) + "/" + name;
    if (!boost::filesystem::exists(m_root + folder)) {
        boost::filesystem::create_directories(m_root + folder);
        writeFile(m_root + folder + "/uevent", "DEVTYPE=usb_interface\nDRIVER=usbhid\nINTERFACE=3/0/0\n");
        writeFile(m_root + folder + "/bInterfaceClass", "03\n");
        writeFile(m_root + folder + "/bInterfaceNumber", "0" + number.substr(number.find('.') + 1) + "\n");
        sysfs_tree_detail::link(m_root, folder, "/sys/bus/usb/devices/" + name);
    }
    return folder;
}

inline std::string SysfsTree::bluetoothConnection(const std::string& adapter)
{
    const std::string folder = usbInterface(adapter, "1.0") + "/bluetooth/hci0/hci0:256";
    boost::filesystem::create_directories(m_root + folder);
    writeFile(m_root + folder + "/uevent", "DEVTYPE=link\n");
    return folder;
}

inline std::string SysfsTree::hidDeviceIn(const std::string& parent, const std::string& name,
                                          const std::string& uevent,
                                          const std::map<std::string, std::string>& inputVersions)
{
    const std::string folder = parent + "/" + name;
    const std::string disk = m_root + folder;
    boost::filesystem::create_directories(disk);
    if (!uevent.empty())
        writeFile(disk + "/uevent", uevent);
    writeFile(disk + "/country", "00\n");
    const std::string hidraw = "hidraw" + std::to_string(m_hidraw++);
    writeFile(disk + "/hidraw/" + hidraw + "/uevent", "MAJOR=241\nMINOR=0\nDEVNAME=" + hidraw + "\n");
    writeFile(disk + "/hidraw/" + hidraw + "/dev", "241:0\n");
    for (const auto& [input, version] : inputVersions) {
        const std::string node = disk + "/input/" + input;
        writeFile(node + "/name", sysfs_tree_detail::value(uevent, "HID_NAME") + "\n");
        writeFile(node + "/phys", sysfs_tree_detail::value(uevent, "HID_PHYS") + "\n");
        writeFile(node + "/uniq", sysfs_tree_detail::value(uevent, "HID_UNIQ") + "\n");
        writeFile(node + "/id/version", version + "\n");
        const std::string event = "event" + std::to_string(m_event++);
        writeFile(node + "/" + event + "/uevent", "MAJOR=13\nDEVNAME=input/" + event + "\n");
    }
    sysfs_tree_detail::link(m_root, folder, "/sys/bus/hid/devices/" + name);
    return disk;
}

inline std::string SysfsTree::hidDevice(const std::string& name, const std::string& usbParent,
                                        const std::string& uevent,
                                        const std::map<std::string, std::string>& inputVersions)
{
    return hidDeviceIn(usbParent.empty() ? kUhid : usbInterface(usbParent, "1.0"), name, uevent, inputVersions);
}

} // namespace qnl::test
