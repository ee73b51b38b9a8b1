/*
 * Lists the HID devices that sysfs shows and gathers the properties of each from several places.
 * The device's uevent text supplies name, serial number and ids, the USB device folder above it
 * the manufacturer, and its input folders the version. Properties that cannot be read stay empty,
 * while a device without a readable uevent becomes an empty entry in the result. Devices are
 * ordered by the hexadecimal suffix of their names.
 */
#include "platform/HidManager.h"

#include "PlainText.h"
#include "platform/Seam.h"
#include "SysfsText.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <tuple>

namespace qnl::platform {
namespace {

const char* const kDevices = "/sys/bus/hid/devices";
const std::uint32_t kBusUsb = 0x0003;

// "0003:046D:C52B.000A" => 0xA; names without a readable suffix sort after the others.
std::optional<std::uint64_t> sequence(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    return sysfs::parseHex(name.substr(dot + 1), 64);
}

bool before(const std::string& a, const std::string& b)
{
    const auto sa = sequence(a);
    const auto sb = sequence(b);
    // false sorts before true, so names with a suffix come first, then by number, then by name.
    // The full name breaks ties, which keeps the order the same on every call.
    return std::make_tuple(!sa, sa.value_or(0), a) < std::make_tuple(!sb, sb.value_or(0), b);
}

std::optional<std::string> nonEmpty(std::string text)
{
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<std::string> canonical(const std::string& path)
{
    // With a null buffer realpath allocates the result, which has to be freed here.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return std::nullopt;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

std::string parent(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A USB HID device sits below one of its USB device's interfaces:
// .../1-1 (device) / 1-1:1.0 (interface) / 0003:046D:C52B.0001 (HID device).
std::optional<std::string> usbManufacturer(const std::string& device)
{
    // Entries in the bus folder are symbolic links; only the resolved path has the USB folders as
    // its parents.
    const auto real = canonical(device);
    if (!real)
        return std::nullopt;
    std::string folder = parent(*real);
    // Level 0 is the interface, level 1 the USB device. Going further up could reach a hub and
    // report its manufacturer instead.
    for (int level = 0; level < 2 && folder != "/"; ++level, folder = parent(folder)) {
        // idVendor marks the USB device folder. The search ends there even if manufacturer is
        // absent, since no higher folder describes this device.
        if (sysfs::read(folder + "/idVendor").text) {
            auto text = sysfs::read(folder + "/manufacturer").text;
            return text ? nonEmpty(std::move(*text)) : std::nullopt;
        }
    }
    return std::nullopt;
}

// "input12" => 12
std::optional<unsigned long> inputNumber(const std::string& name)
{
    if (name.size() <= 5 || name.compare(0, 5, "input") != 0)
        return std::nullopt;
    return parseNumber<unsigned long>(std::string_view(name).substr(5));
}

std::optional<std::uint32_t> inputVersion(const std::string& device)
{
    const sysfs::Listing inputs = sysfs::list(device + "/input");
    std::vector<std::pair<unsigned long, std::string>> numbered;
    for (const auto& name : inputs.names)
        if (const auto n = inputNumber(name))
            numbered.emplace_back(*n, name);
    // Sorted as numbers, so "input9" is tried before "input12"; the first version that parses is
    // the answer.
    std::sort(numbered.begin(), numbered.end());
    for (const auto& [n, name] : numbered) {
        const auto text = sysfs::read(device + "/input/" + name + "/id/version").text;
        if (text)
            if (const auto value = sysfs::parseHex(*text, 32))
                return static_cast<std::uint32_t>(*value);
    }
    return std::nullopt;
}

std::optional<HidDeviceProperties> readDevice(const std::string& device)
{
    const sysfs::Attribute uevent = sysfs::read(device + "/uevent");
    if (uevent.error != 0 || !uevent.text)
        return std::nullopt;
    HidDeviceProperties properties;
    std::optional<std::uint32_t> bus;
    std::size_t start = 0;
    const std::string& text = *uevent.text;
    // start ends up one past the text after the last line, which ends the loop with or without a
    // final newline.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Only the first '=' separates, so a value may contain more of them.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (key == "HID_NAME") {
            properties.product = nonEmpty(std::move(value));
        } else if (key == "HID_UNIQ") {
            properties.serialNumber = nonEmpty(std::move(value));
        } else if (key == "HID_ID") {
            // bus:vendor:product
            const std::size_t c1 = value.find(':');
            const std::size_t c2 = c1 == std::string::npos ? c1 : value.find(':', c1 + 1);
            // Exactly two colons are required; anything else leaves the ids as they were.
            if (c2 == std::string::npos || value.find(':', c2 + 1) != std::string::npos)
                continue;
            auto field = [&](std::size_t from, std::size_t to) -> std::optional<std::uint32_t> {
                const auto v = sysfs::parseHex(value.substr(from, to - from), 32);
                if (!v)
                    return std::nullopt;
                return static_cast<std::uint32_t>(*v);
            };
            // For "0003:0000046D:0000C52B", c1 is 4 and c2 is 13, giving bus 3, vendor 0x46D and
            // product 0xC52B. Each field is parsed on its own, so a bad one leaves only itself
            // empty.
            bus = field(0, c1);
            properties.vendorId = field(c1 + 1, c2);
            properties.productId = field(c2 + 1, value.size());
        }
    }
    // Done after the loop because the bus is known only once HID_ID has been seen; an empty bus
    // compares unequal.
    if (bus == kBusUsb)
        properties.manufacturer = usbManufacturer(device);
    properties.versionNumber = inputVersion(device);
    return properties;
}

} // namespace

std::vector<std::optional<HidDeviceProperties>> HidManager::devices()
{
    std::vector<std::optional<HidDeviceProperties>> result;
    const std::string folder = Seam::path(kDevices);
    sysfs::Listing listing = sysfs::list(folder);
    // A folder that cannot be listed gives the same empty result as one without devices.
    if (listing.error != 0)
        return result;
    std::sort(listing.names.begin(), listing.names.end(), before);
    // One entry per name, in sorted order, including the empty ones.
    for (const auto& name : listing.names)
        result.push_back(readDevice(folder + "/" + name));
    return result;
}

} // namespace qnl::platform
