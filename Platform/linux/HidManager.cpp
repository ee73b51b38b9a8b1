/*
 * Lists the HID devices found in sysfs, ordered by the hexadecimal number that ends their names.
 * Each device's uevent text is parsed first; a device on the USB bus is then matched to the USB
 * device above it in the real folder tree, and one without such an owner takes its version from
 * its input nodes instead. The USB folders are gathered at the first lookup and shared by the rest
 * of the same listing.
 */
#include "platform/HidManager.h"

#include "PlainText.h"
#include "platform/Seam.h"
#include "SysfsText.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <tuple>

namespace qnl::platform {
namespace {

const char* const kDevices = "/sys/bus/hid/devices";
const char* const kUsbRegistry = "/sys/bus/usb/devices";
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
    // false sorts before true, so names with a number come first; equal numbers, and names without
    // one, fall back to the name itself.
    return std::make_tuple(!sa, sa.value_or(0), a) < std::make_tuple(!sb, sb.value_or(0), b);
}

// Nothing when the path cannot be resolved. realpath allocates the buffer here, so it is freed
// once copied.
std::optional<std::string> canonical(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return std::nullopt;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

// The USB devices of the registry by the real path of their folder, so that a HID device finds
// the very device the USB section lists, however deep below it the HID device sits (below an
// interface, "1-2/1-2:1.0/0003:...", or below another HID device of a receiver).
class UsbOwners {
public:
    std::optional<UsbDeviceProperties> ownerOf(const std::string& hidDevice)
    {
        const auto real = canonical(hidDevice);
        if (!real)
            return std::nullopt;
        if (!m_devices)
            m_devices = registry();
        // Climbs from the parent folder upwards, so the nearest USB device wins: from
        // ".../1-2/1-2:1.0/0003:046D:C52B.000A" it tries ".../1-2/1-2:1.0", then ".../1-2".
        // Stopping at slash 0 keeps slash - 1 from wrapping.
        for (std::size_t slash = real->rfind('/'); slash != std::string::npos && slash > 0;
             slash = real->rfind('/', slash - 1)) {
            const auto found = m_devices->find(real->substr(0, slash));
            if (found != m_devices->end()) {
                // An owner whose strings cannot be read gives none, as its USB block is not written.
                const sysfs::UsbDeviceRead device = sysfs::readUsbDevice(*found);
                return device.error == 0 ? device.properties : UsbDeviceProperties{};
            }
        }
        return std::nullopt;
    }

private:
    // Names with a colon, such as "1-2:1.0", are interfaces; left in, they would end the climb
    // before it reached the device.
    static std::set<std::string> registry()
    {
        std::set<std::string> devices;
        const std::string folder = Seam::path(kUsbRegistry);
        for (const auto& name : sysfs::list(folder).names)
            if (name.find(':') == std::string::npos)
                if (const auto real = canonical(folder + "/" + name))
                    devices.insert(*real);
        return devices;
    }

    std::optional<std::set<std::string>> m_devices;
};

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
    // Sorted by number, not as text, so input9 is tried before input12; the first readable version
    // wins.
    std::sort(numbered.begin(), numbered.end());
    for (const auto& [n, name] : numbered) {
        const auto text = sysfs::read(device + "/input/" + name + "/id/version").text;
        if (text)
            if (const auto value = sysfs::parseHex(*text, 32))
                return static_cast<std::uint32_t>(*value);
    }
    return std::nullopt;
}

std::optional<HidDeviceProperties> readDevice(const std::string& device, UsbOwners& owners)
{
    const sysfs::Attribute uevent = sysfs::read(device + "/uevent");
    if (uevent.error != 0 || !uevent.text)
        return std::nullopt;
    const sysfs::HidUevent parsed = sysfs::parseHidUevent(*uevent.text);
    std::optional<UsbDeviceProperties> owner;
    if (parsed.bus == kBusUsb)
        owner = owners.ownerOf(device);
    // An owner with empty properties still counts as an owner, so the input nodes are not read for
    // it.
    return sysfs::hidProperties(parsed, owner, owner ? std::nullopt : inputVersion(device));
}

} // namespace

// Empty when the folder cannot be listed. A device whose uevent cannot be read keeps its place as
// an empty entry.
std::vector<std::optional<HidDeviceProperties>> HidManager::devices()
{
    std::vector<std::optional<HidDeviceProperties>> result;
    const std::string folder = Seam::path(kDevices);
    sysfs::Listing listing = sysfs::list(folder);
    if (listing.error != 0)
        return result;
    std::sort(listing.names.begin(), listing.names.end(), before);
    UsbOwners owners;
    for (const auto& name : listing.names)
        result.push_back(readDevice(folder + "/" + name, owners));
    return result;
}

} // namespace qnl::platform
