// Fuzz target for the sysfs texts the device readers take in, as functions of their bytes: a
// HID device's "uevent" and its input's "id/version", and a USB device's six attributes. The
// input is split at its first seven 0x1E bytes into
//   uevent, id/version, product, manufacturer, serial, idVendor, idProduct, bcdDevice
// (an attribute past the last piece is absent). What the readers make of them, and the
// snapshot blocks written from that, must be what is computed here on its own from the same
// bytes; a HID device on USB must show its texts exactly as the USB block of its owner does.

#include "InternalUSBTopologyFormat.h"
#include "linux/SysfsText.h"

#include "FuzzWorkspace.h"

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace sysfs = qnl::platform::sysfs;
using qnl::fuzz::fail;

namespace {

// ---- The readers' rules, written out independently ----

std::string attribute(std::string text)
{
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

int digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::uint64_t> hex(const std::string& text, unsigned bits)
{
    if (text.empty())
        return std::nullopt;
    for (char c : text)
        if (digit(c) < 0)
            return std::nullopt;
    std::size_t first = 0;
    while (first < text.size() && text[first] == '0')
        ++first;
    if (text.size() - first > 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = first; i < text.size(); ++i)
        value = value * 16 + static_cast<std::uint64_t>(digit(text[i]));
    if (bits < 64 && value >> bits != 0)
        return std::nullopt;
    return value;
}

std::optional<std::string> nonEmpty(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == separator)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

struct Uevent {
    std::optional<std::string> name;
    std::optional<std::string> uniq;
    std::optional<std::uint64_t> bus, vendor, product;
};

Uevent parseUevent(const std::string& text)
{
    Uevent result;
    for (const std::string& line : split(text, '\n')) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "HID_NAME") {
            result.name = nonEmpty(value);
        } else if (key == "HID_UNIQ") {
            result.uniq = nonEmpty(value);
        } else if (key == "HID_ID") {
            const std::vector<std::string> fields = split(value, ':');
            if (fields.size() != 3)
                continue;
            result.bus = hex(fields[0], 32);
            result.vendor = hex(fields[1], 32);
            result.product = hex(fields[2], 32);
        }
    }
    return result;
}

template <typename T>
std::string show(const std::optional<T>& value)
{
    std::ostringstream out;
    if (value)
        out << *value;
    else
        out << "(none)";
    return out.str();
}

template <typename A, typename B>
void same(const char* what, const std::optional<A>& actual, const std::optional<B>& wanted)
{
    const bool equal = actual.has_value() == wanted.has_value() && (!actual || *actual == *wanted);
    if (!equal)
        fail(std::string(what) + ": read " + show(actual) + ", expected " + show(wanted));
}

std::optional<std::string> piece(const std::vector<std::optional<std::string>>& parts, std::size_t i)
{
    return i < parts.size() && parts[i] ? std::optional<std::string>(attribute(*parts[i])) : std::nullopt;
}

std::string lowHex(std::uint64_t value)
{
    std::ostringstream out;
    out << std::hex << (value & 0xFFFF);
    return out.str();
}

void lineIn(const std::string& text, const std::string& line)
{
    if (text.find("\n" + line + "\n") == std::string::npos)
        fail("snapshot lacks the line \"" + line + "\"");
}

// The text written between `before` and the first `after` that follows it.
std::string between(const std::string& text, const std::string& before, const std::string& after)
{
    const std::size_t start = text.find(before);
    const std::size_t end = start == std::string::npos ? start : text.find(after, start + before.size());
    if (end == std::string::npos)
        fail("snapshot lacks \"" + before + "\"");
    return text.substr(start + before.size(), end - start - before.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::optional<std::string>> parts(1, std::string());
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0x1E && parts.size() < 8)
            parts.emplace_back(std::string());
        else
            parts.back()->push_back(static_cast<char>(data[i]));
    }
    parts.resize(8);

    // Each file as `sysfs::read` hands it on.
    std::vector<std::optional<std::string>> values(8);
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (parts[i])
            values[i] = sysfs::attributeValue(*parts[i]);

    const sysfs::HidUevent uevent = sysfs::parseHidUevent(values[0].value_or(""));
    const Uevent u = parseUevent(piece(parts, 0).value_or(""));
    same("HID_NAME", uevent.name, u.name);
    same("HID_UNIQ", uevent.uniq, u.uniq);
    same("HID bus", uevent.bus, u.bus);
    same("HID vendor", uevent.vendor, u.vendor);
    same("HID product", uevent.product, u.product);

    const std::optional<std::uint64_t> inputVersion = values[1] ? sysfs::parseHex(*values[1], 32) : std::nullopt;
    same("input version", inputVersion, piece(parts, 1) ? hex(*piece(parts, 1), 32) : std::nullopt);

    const qnl::platform::UsbDeviceProperties usb =
        sysfs::usbProperties({values[2], values[3], values[4], values[5], values[6], values[7]});
    same("USB product", usb.productName, piece(parts, 2));
    same("USB manufacturer", usb.vendorName, piece(parts, 3));
    same("USB serial", usb.serialNumber, piece(parts, 4));
    const auto number = [&](std::size_t i) { return piece(parts, i) ? hex(*piece(parts, i), 63) : std::nullopt; };
    same("idVendor", usb.idVendor, number(5));
    same("idProduct", usb.idProduct, number(6));
    same("bcdDevice", usb.bcdDevice, number(7));

    // The HID device sits below this USB device when its uevent says bus 3.
    const bool onUsb = u.bus == std::optional<std::uint64_t>(3);
    const std::optional<qnl::platform::UsbDeviceProperties> owner =
        onUsb ? std::optional<qnl::platform::UsbDeviceProperties>(usb) : std::nullopt;
    const qnl::platform::HidDeviceProperties hid = sysfs::hidProperties(
        uevent, owner, inputVersion ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*inputVersion))
                                    : std::nullopt);
    same("HID Product", hid.product, onUsb ? piece(parts, 2) : u.name);
    same("HID Manufacturer", hid.manufacturer, onUsb ? piece(parts, 3) : std::nullopt);
    same("HID SerialNumber", hid.serialNumber, onUsb ? piece(parts, 4) : u.uniq);
    const auto version = onUsb ? number(7) : (piece(parts, 1) ? hex(*piece(parts, 1), 32) : std::nullopt);
    same("HID VersionNumber", hid.versionNumber,
         version ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*version)) : std::nullopt);

    qnl::platform::UsbRegistryListing registry;
    registry.entries.resize(1);
    registry.entries[0].name = "1-1";
    registry.entries[0].properties = usb;
    std::ostringstream snapshot;
    qnl::topology::writeUsbSection(snapshot, registry, [](const std::string& message) { fail("logged " + message); });
    qnl::topology::writeHidSection(snapshot, {hid});
    const std::string text = snapshot.str();
    const std::size_t hidSection = text.find(" -HID Topology Snapshot- \n");
    if (hidSection == std::string::npos)
        fail("no HID section");
    const std::string usbText = text.substr(0, hidSection);
    const std::string hidText = text.substr(hidSection);
    lineIn(usbText, "VID: 0x" + lowHex(static_cast<std::uint64_t>(number(5).value_or(0))));
    lineIn(hidText, "PID: 0x" + lowHex(u.product.value_or(0)));
    lineIn(hidText, "Version: 0x" + lowHex(version.value_or(0)));
    if (onUsb) {
        const std::string separator = "\n-------------------------\n";
        if (between(usbText, "USB Device: 1 (", ")\nVID: 0x") != between(hidText, "HID Device: 1 (", ")\nVID: 0x"))
            fail("the HID product is not written as the USB block writes it");
        if (between(usbText, "\nVendor Name: ", "\nSerial Number: ") !=
            between(hidText, "\nManufacturer: ", "\nSerial Number: "))
            fail("the HID manufacturer is not written as the USB block writes it");
        if (between(usbText, "\nSerial Number: ", separator) != between(hidText, "\nSerial Number: ", separator))
            fail("the HID serial number is not written as the USB block writes it");
        lineIn(hidText, "Version: 0x" + lowHex(static_cast<std::uint64_t>(number(7).value_or(0))));
    }
    return 0;
}
