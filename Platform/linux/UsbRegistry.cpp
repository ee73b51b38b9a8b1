/*
 * Lists the USB devices known to sysfs, with their names and numeric ids, in bus and port order.
 * The folder listing is filtered and sorted first, then each name is read into an entry. A listing
 * failure is reported for the whole result, while a failure on one device is kept in its own entry
 * and the others are still read.
 */
#include "platform/UsbRegistry.h"

#include "platform/Seam.h"
#include "SysfsText.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>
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
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), out);
    if (ec != std::errc())
        return false;
    at = static_cast<std::size_t>(end - text.data());
    return true;
}

// Parses "2-1.4.3" as bus 2, then port 1 after the dash and ports 4 and 3 after dots. The
// separator changes to a dot after the first port, so "2-1-4" stops at the second dash and stays
// invalid, as does "2-1." with its missing number.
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

std::optional<std::int64_t> number(const sysfs::Attribute& attribute)
{
    if (!attribute.text)
        return std::nullopt;
    // 63 bits at most, so the cast to a signed 64-bit value cannot turn negative.
    const auto value = sysfs::parseHex(*attribute.text, 63);
    if (!value)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

UsbRegistryEntry readEntry(const std::string& folder, const std::string& name)
{
    UsbRegistryEntry entry;
    entry.name = name;
    const std::string base = folder + "/" + name + "/";
    // sysfs entries here are links to device folders; isFolder follows them.
    if (!sysfs::isFolder(base)) {
        entry.isDevice = false;
        return entry;
    }
    const sysfs::Attribute attributes[] = {
        sysfs::read(base + "product"),  sysfs::read(base + "manufacturer"), sysfs::read(base + "serial"),
        sysfs::read(base + "idVendor"), sysfs::read(base + "idProduct"),    sysfs::read(base + "bcdDevice"),
    };
    // The first error ends the entry with its properties unset. A missing attribute carries no
    // error and just leaves its property empty.
    for (const auto& attribute : attributes) {
        if (attribute.error != 0) {
            entry.error = attribute.error;
            return entry;
        }
    }
    entry.properties.productName = attributes[0].text;
    entry.properties.vendorName = attributes[1].text;
    entry.properties.serialNumber = attributes[2].text;
    entry.properties.idVendor = number(attributes[3]);
    entry.properties.idProduct = number(attributes[4]);
    entry.properties.bcdDevice = number(attributes[5]);
    return entry;
}

} // namespace

// Compares numbers rather than text, so "1-2" comes before "1-10". A root hub such as "usb1" has
// no ports and sorts ahead of "1-1". The name itself comes last, to separate names that parse
// alike.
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
    // Names with a colon, such as "1-1:1.0", are interfaces of a device, not devices.
    for (auto& name : listing.names)
        if (name.find(':') == std::string::npos)
            names.push_back(std::move(name));
    std::sort(names.begin(), names.end(), before);
    for (const auto& name : names)
        result.entries.push_back(readEntry(folder, name));
    return result;
}

} // namespace qnl::platform
