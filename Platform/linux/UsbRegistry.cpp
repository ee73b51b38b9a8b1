/*
 * Builds the list of USB devices from the sysfs folder that names them. Names are decoded into bus
 * and port numbers only to sort them; the properties come from readUsbDevice. A device that cannot
 * be read keeps its error in its own entry, so the rest are still listed.
 */
#include "platform/UsbRegistry.h"

#include "platform/Seam.h"
#include "SysfsText.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <tuple>

namespace qnl::platform {
namespace {

const char* const kRegistry = "/sys/bus/usb/devices";

// "usb3" => bus 3, no ports; "2-1.4.3" => bus 2, ports 1, 4, 3.
struct Position {
    bool valid = false;
    unsigned long bus = 0;
    std::vector<unsigned long> ports;
};

// The decimal number at `at`, moving `at` past it; false when there is none or it does not
// fit.
bool parseNumber(const std::string& text, std::size_t& at, unsigned long& out)
{
    // For an unsigned type from_chars takes no minus sign, so "2--1" fails at the port.
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), out);
    if (ec != std::errc())
        return false;
    at = static_cast<std::size_t>(end - text.data());
    return true;
}

Position position(const std::string& name)
{
    Position p;
    std::size_t at = 0;
    if (name.compare(0, 3, "usb") == 0) {
        at = 3;
        p.valid = parseNumber(name, at, p.bus) && at == name.size();
        return p;
    }
    if (!parseNumber(name, at, p.bus) || at >= name.size() || name[at] != '-')
        return p;
    // Only the first port follows "-", later ones follow ".". In "2-1-4" the loop stops at the
    // second "-", and the text left over makes the name invalid.
    char separator = '-';
    while (at < name.size() && name[at] == separator) {
        ++at;
        unsigned long port = 0;
        if (!parseNumber(name, at, port))
            return p;
        p.ports.push_back(port);
        separator = '.';
    }
    p.valid = at == name.size();
    return p;
}

UsbRegistryEntry readEntry(const std::string& folder, const std::string& name)
{
    UsbRegistryEntry entry;
    entry.name = name;
    const std::string base = folder + "/" + name;
    // A name that is no folder, or whose folder went away after the listing, still yields an
    // entry, with no properties read.
    if (!sysfs::isFolder(base)) {
        entry.isDevice = false;
        return entry;
    }
    sysfs::UsbDeviceRead device = sysfs::readUsbDevice(base);
    entry.error = device.error;
    entry.properties = std::move(device.properties);
    return entry;
}

} // namespace

// Ports compare as numbers, so "1-9" precedes "1-10", and a shorter path precedes its extensions:
// "usb1", "1-1", "1-1.2". The name itself breaks ties such as "1-1" and "1-01".
bool UsbRegistry::before(const std::string& a, const std::string& b)
{
    const Position pa = position(a);
    const Position pb = position(b);
    // Names of another form (none on a usual system) go last, by name.
    return std::make_tuple(!pa.valid, pa.bus, pa.ports, a) < std::make_tuple(!pb.valid, pb.bus, pb.ports, b);
}

UsbRegistryListing UsbRegistry::devices()
{
    UsbRegistryListing result;
    const std::string folder = Seam::path(kRegistry);
    sysfs::Listing listing = sysfs::list(folder);
    if (listing.error != 0) {
        // No USB bus at all is an empty registry.
        if (listing.error != ENOENT)
            result.error = listing.error;
        return result;
    }
    std::vector<std::string> names;
    // A colon marks an interface of a device, as in "1-1:1.0".
    for (auto& name : listing.names)
        if (name.find(':') == std::string::npos)
            names.push_back(std::move(name));
    std::sort(names.begin(), names.end(), before);
    for (const auto& name : names)
        result.entries.push_back(readEntry(folder, name));
    return result;
}

} // namespace qnl::platform
