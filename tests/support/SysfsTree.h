#pragma once

// Builds small sysfs trees for the USB and HID readers, laid out as the kernel does: device
// folders below /sys/devices, and the bus listings as links to them.

#include "TestUtils.h"

#include <boost/filesystem.hpp>

#include <map>
#include <string>

namespace qnl::test {

class SysfsTree {
public:
    explicit SysfsTree(const std::string& root) : m_root(root) {}

    // A USB device "1-2" (or root hub "usb1") with the given attribute files, each written
    // with a trailing line feed as the kernel does. Answers its folder below the root.
    std::string usbDevice(const std::string& name, const std::map<std::string, std::string>& attributes);
    // A HID device below interface `usbParent`:1.0 of that USB device (or, with an empty
    // usbParent, below a virtual folder). `uevent` is written as given unless empty, in
    // which case no uevent file is made. `inputVersions` maps an "inputN" name to its id/version.
    std::string hidDevice(const std::string& name, const std::string& usbParent, const std::string& uevent,
                          const std::map<std::string, std::string>& inputVersions = {});

    const std::string& root() const { return m_root; }

private:
    std::string m_root;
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

inline void link(const std::string& root, const std::string& target, const std::string& linkPath)
{
    boost::filesystem::create_directories(boost::filesystem::path(root + linkPath).parent_path());
    boost::filesystem::create_symlink(root + target, root + linkPath);
}

} // namespace sysfs_tree_detail

inline std::string SysfsTree::usbDevice(const std::string& name, const std::map<std::string, std::string>& attributes)
{
    const std::string folder = sysfs_tree_detail::usbFolder(name);
    boost::filesystem::create_directories(m_root + folder);
    for (const auto& [attribute, value] : attributes)
        writeFile(m_root + folder + "/" + attribute, value + "\n");
    sysfs_tree_detail::link(m_root, folder, "/sys/bus/usb/devices/" + name);
    return m_root + folder;
}

inline std::string SysfsTree::hidDevice(const std::string& name, const std::string& usbParent, const std::string& uevent,
                                 const std::map<std::string, std::string>& inputVersions)
{
    const std::string parent =
        usbParent.empty() ? std::string("/sys/devices/virtual/misc/uhid") : sysfs_tree_detail::usbFolder(usbParent) + "/" + usbParent + ":1.0";
    const std::string folder = parent + "/" + name;
    boost::filesystem::create_directories(m_root + folder);
    if (!uevent.empty())
        writeFile(m_root + folder + "/uevent", uevent);
    for (const auto& [input, version] : inputVersions)
        writeFile(m_root + folder + "/input/" + input + "/id/version", version + "\n");
    sysfs_tree_detail::link(m_root, folder, "/sys/bus/hid/devices/" + name);
    return m_root + folder;
}

} // namespace qnl::test
