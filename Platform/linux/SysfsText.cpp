#include "SysfsText.h"

#include "PlainText.h"
#include "platform/RegularFile.h"

#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

namespace qnl::platform::sysfs {
namespace {

// A kernel attribute is a page at most (4 KiB here, 64 KiB on systems with larger pages).
constexpr std::size_t kMaxAttribute = 64 * 1024;

std::optional<std::string> nonEmpty(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

std::optional<std::uint32_t> hex32(std::string_view text)
{
    const auto value = parseHex(text, 32);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::int64_t> hex63(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    const auto value = parseHex(*text, 63);
    if (!value)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

} // namespace

std::string attributeValue(std::string bytes)
{
    if (!bytes.empty() && bytes.back() == '\n')
        bytes.pop_back();
    return bytes;
}

std::optional<std::uint64_t> parseHex(std::string_view text, unsigned maxBits)
{
    if (text.empty() || maxBits == 0 || maxBits > 64)
        return std::nullopt;
    const std::uint64_t limit = maxBits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << maxBits) - 1;
    const std::optional<std::uint64_t> value = parseNumber<std::uint64_t>(text, 16);
    if (!value || *value > limit)
        return std::nullopt;
    return value;
}

HidUevent parseHidUevent(std::string_view bytes)
{
    HidUevent result;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (key == "HID_NAME") {
            result.name = nonEmpty(value);
        } else if (key == "HID_UNIQ") {
            result.uniq = nonEmpty(value);
        } else if (key == "HID_ID") {
            const std::size_t c1 = value.find(':');
            const std::size_t c2 = c1 == std::string_view::npos ? c1 : value.find(':', c1 + 1);
            if (c2 == std::string_view::npos || value.find(':', c2 + 1) != std::string_view::npos)
                continue;
            result.bus = hex32(value.substr(0, c1));
            result.vendor = hex32(value.substr(c1 + 1, c2 - c1 - 1));
            result.product = hex32(value.substr(c2 + 1));
        }
    }
    return result;
}

UsbDeviceProperties usbProperties(const UsbAttributes& attributes)
{
    UsbDeviceProperties properties;
    properties.productName = attributes.product;
    properties.vendorName = attributes.manufacturer;
    properties.serialNumber = attributes.serial;
    properties.idVendor = hex63(attributes.idVendor);
    properties.idProduct = hex63(attributes.idProduct);
    properties.bcdDevice = hex63(attributes.bcdDevice);
    return properties;
}

HidDeviceProperties hidProperties(const HidUevent& uevent, const std::optional<UsbDeviceProperties>& owner,
                                  std::optional<std::uint32_t> inputVersion)
{
    HidDeviceProperties properties;
    properties.vendorId = uevent.vendor;
    properties.productId = uevent.product;
    if (owner) {
        properties.product = owner->productName;
        properties.manufacturer = owner->vendorName;
        properties.serialNumber = owner->serialNumber;
        // The HID block writes the low 16 bits, as the USB block does with the same number.
        if (owner->bcdDevice)
            properties.versionNumber = static_cast<std::uint32_t>(*owner->bcdDevice);
    } else {
        properties.product = uevent.name;
        properties.serialNumber = uevent.uniq;
        properties.versionNumber = inputVersion;
    }
    return properties;
}

Attribute read(const std::string& path)
{
    Attribute result;
    RegularFile file = readRegularFile(path, kMaxAttribute);
    switch (file.status) {
    case RegularFile::Status::Read:
        result.text = attributeValue(std::move(file.bytes));
        break;
    case RegularFile::Status::Missing:
        break;
    case RegularFile::Status::NotRegular:
        result.error = isFolder(path) ? EISDIR : ENXIO;
        break;
    case RegularFile::Status::Unreadable:
        result.error = file.error;
        break;
    case RegularFile::Status::TooLarge:
        result.error = EFBIG;
        break;
    }
    return result;
}

UsbDeviceRead readUsbDevice(const std::string& folder)
{
    UsbDeviceRead result;
    const std::string base = folder + "/";
    const Attribute attributes[] = {
        read(base + "product"),  read(base + "manufacturer"), read(base + "serial"),
        read(base + "idVendor"), read(base + "idProduct"),    read(base + "bcdDevice"),
    };
    for (const auto& attribute : attributes) {
        if (attribute.error != 0) {
            result.error = attribute.error;
            return result;
        }
    }
    result.properties = usbProperties({attributes[0].text, attributes[1].text, attributes[2].text, attributes[3].text,
                                       attributes[4].text, attributes[5].text});
    return result;
}

Listing list(const std::string& folder)
{
    Listing result;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        result.error = errno;
        return result;
    }
    for (;;) {
        // readdir returns null both at the end and on failure; only errno, cleared before each
        // call, tells them apart. Names gathered before a failure stay in the result.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0)
                result.error = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            result.names.push_back(name);
    }
    ::closedir(dir);
    return result;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace qnl::platform::sysfs
