// Fuzz target for the sysfs texts the device readers take in, as functions of their bytes: a
// HID device's "uevent" and its input's "id/version", and a USB device's six attributes. The
// input is split at its first seven 0x1E bytes into
//   uevent, id/version, product, manufacturer, serial, idVendor, idProduct, bcdDevice
// (an attribute past the last piece is absent). What the readers make of them, and the
// snapshot written from that, must be what is computed here on its own from the same bytes:
// a HID device on USB shows its texts exactly as the USB block of its owner does.

#include "InternalUSBTopologyFormat.h"
#include "linux/SysfsText.h"

#include "FuzzWorkspace.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace sysfs = qnl::platform::sysfs;
using qnl::fuzz::fail;

namespace {

// ---- The readers' rules, written out independently ----

// Views into the input: the rules here copy nothing they do not keep.
std::string_view attribute(std::string_view text)
{
    // At most one newline goes, so "a\n\n" keeps its first one, and blanks or a carriage return at
    // the end stay part of the value. An empty text is returned as it is.
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    return text;
}

// The value of a hexadecimal digit in either case, or -1, which hex() takes as the sign to refuse
// the whole text.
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

// The whole text must be digits: an empty text, a blank, a sign or a "0x" prefix gives nullopt, as
// does a value that needs more than `bits` bits.
std::optional<std::uint64_t> hex(std::string_view text, unsigned bits)
{
    if (text.empty())
        return std::nullopt;
    for (char c : text)
        if (digit(c) < 0)
            return std::nullopt;
    // Leading zeros are passed over before the digits are counted, so twenty digits ending in 1
    // still read as 1. The sixteen digits then allowed fill 64 bits at most, which keeps the loop
    // below from overflowing. A text of zeros alone leaves no digits and reads as 0.
    std::size_t first = 0;
    while (first < text.size() && text[first] == '0')
        ++first;
    if (text.size() - first > 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = first; i < text.size(); ++i)
        value = value * 16 + static_cast<std::uint64_t>(digit(text[i]));
    // The test for 64 comes first because shifting a 64-bit value by 64 is undefined. With 32
    // bits, "100000000" leaves 1 after the shift and is refused, while "ffffffff" leaves 0 and
    // passes.
    if (bits < 64 && value >> bits != 0)
        return std::nullopt;
    return value;
}

std::optional<std::string_view> nonEmpty(std::string_view text)
{
    return text.empty() ? std::nullopt : std::optional<std::string_view>(text);
}

// The texts are views into the parsed input, so a Uevent must not outlive the string it was read
// from.
struct Uevent {
    std::optional<std::string_view> name;
    std::optional<std::string_view> uniq;
    std::optional<std::uint64_t> bus, vendor, product;
};

// The piece of `text` before the first `separator` at or after `start`, moving `start` past it
// (to npos after the last piece).
std::string_view next(std::string_view text, char separator, std::size_t& start)
{
    const std::size_t end = text.find(separator, start);
    // A separator at the very end still yields one last, empty piece: "a:" gives "a" and then "".
    // Callers must stop once `start` is npos, as substr throws for a start beyond the text.
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
    start = end == std::string_view::npos ? end : end + 1;
    return piece;
}

// Lines are taken in order and a later one replaces an earlier one with the same key. An empty
// HID_NAME or HID_UNIQ therefore clears a value read before it.
Uevent parseUevent(std::string_view text)
{
    Uevent result;
    // The loop has no step of its own: next() moves `at` before any `continue` can be reached, so
    // each pass uses up one line. An empty text makes one pass over an empty line.
    for (std::size_t at = 0; at != std::string_view::npos;) {
        const std::string_view line = next(text, '\n', at);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        // The split is at the first '=', so a value may hold more of them: "HID_NAME=a=b" names
        // the device "a=b".
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (key == "HID_NAME") {
            result.name = nonEmpty(value);
        } else if (key == "HID_UNIQ") {
            result.uniq = nonEmpty(value);
        } else if (key == "HID_ID") {
            // There is room for a fourth field only to notice that there are too many: "3:1:2:4"
            // counts 4 and is passed over, and the bound on count stops longer lists from writing
            // past the array. "0003:00001234:0000ABCD" counts 3 and gives bus 3, vendor 0x1234 and
            // product 0xABCD.
            std::string_view fields[4];
            std::size_t count = 0;
            for (std::size_t from = 0; from != std::string_view::npos && count < 4;)
                fields[count++] = next(value, ':', from);
            if (count != 3)
                continue;
            // A line with the wrong number of fields leaves earlier numbers alone, but one with
            // three fields replaces all three, so a field that is not a number becomes absent.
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

// Two type parameters let an owned string be compared with a view, and a number with one of
// another width.
template <typename A, typename B>
void same(const char* what, const std::optional<A>& actual, const std::optional<B>& wanted)
{
    // Presence is compared first, so the values are only dereferenced when both sides have one. An
    // absent text and an empty one count as different.
    const bool equal = actual.has_value() == wanted.has_value() && (!actual || *actual == *wanted);
    if (!equal)
        fail(std::string(what) + ": read " + show(actual) + ", expected " + show(wanted));
}

// RFC 3629: no overlong form, no surrogate, nothing above U+10FFFF.
bool validUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
        const unsigned char lead = byte(i);
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // Leads 0xC0 and 0xC1 are left out above because they could only spell code points
            // below 0x80, and leads after 0xF4 because they start beyond U+10FFFF.
            length = 2;
            point = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07u;
        } else {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xC0u) != 0x80u)
                return false;
            point = point << 6 | (byte(i + k) & 0x3Fu);
        }
        // The lead byte alone does not rule out every bad form. E0 80 80 decodes to 0, below the
        // 0x800 a three-byte form must reach; ED A0 80 decodes to the surrogate 0xD800; F4 90 80
        // 80 decodes to 0x110000. All three are refused here.
        const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// A device text as the snapshot writes it.
std::string_view shown(const std::optional<std::string_view>& text)
{
    // An empty text is valid UTF-8 and is shown as empty; "Unknown" stands only for an absent or
    // malformed one.
    return text && validUtf8(*text) ? *text : "Unknown";
}

// Only the low 16 bits are written, without padding: 0x12345 gives "2345" and 0x0046 gives "46".
// The loop tests at its end so that 0 gives "0" and not an empty text.
std::string lowHex(std::uint64_t value)
{
    value &= 0xFFFF;
    std::string text;
    do {
        text.insert(text.begin(), "0123456789abcdef"[value % 16]);
        value /= 16;
    } while (value != 0);
    return text;
}

const std::string kSeparator = "-------------------------\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::optional<std::string>> parts;
    const char* const bytes = reinterpret_cast<const char*>(data);
    std::size_t start = 0;
    // Stopping at seven pieces leaves any further 0x1E bytes inside the last one, bcdDevice.
    while (parts.size() < 7) {
        const void* mark = start < size ? std::memchr(bytes + start, 0x1E, size - start) : nullptr;
        if (mark == nullptr)
            break;
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(mark) - bytes);
        parts.emplace_back(std::string(bytes + start, end - start));
        start = end + 1;
    }
    // The rest is added even when empty, so the uevent piece is always present, and an input
    // ending in a separator has a present but empty last piece.
    parts.emplace_back(std::string(bytes + start, size - start));
    // The resize must come before any view is taken: it may move the strings, and the views in
    // `texts` point into them.
    parts.resize(8);

    // Each file as `sysfs::read` hands it on, and as the rules here read it.
    std::vector<std::optional<std::string>> values(8);
    std::vector<std::optional<std::string_view>> texts(8);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i]) {
            values[i] = sysfs::attributeValue(*parts[i]);
            texts[i] = attribute(*parts[i]);
        }
    }
    const auto number = [&](std::size_t i, unsigned bits) -> std::optional<std::uint64_t> {
        return texts[i] ? hex(*texts[i], bits) : std::nullopt;
    };
    // Limiting the value to 63 bits keeps the cast from turning negative: "7fffffffffffffff" is
    // the largest accepted, and "8000000000000000" counts as absent.
    const auto signed63 = [&](std::size_t i) -> std::optional<std::int64_t> {
        const auto value = number(i, 63);
        return value ? std::optional<std::int64_t>(static_cast<std::int64_t>(*value)) : std::nullopt;
    };

    const sysfs::HidUevent uevent = sysfs::parseHidUevent(values[0].value_or(""));
    const Uevent u = parseUevent(texts[0].value_or(""));
    same("HID_NAME", uevent.name, u.name);
    same("HID_UNIQ", uevent.uniq, u.uniq);
    same("HID bus", uevent.bus, u.bus);
    same("HID vendor", uevent.vendor, u.vendor);
    same("HID product", uevent.product, u.product);

    const std::optional<std::uint64_t> inputVersion = values[1] ? sysfs::parseHex(*values[1], 32) : std::nullopt;
    same("input version", inputVersion, number(1, 32));

    const qnl::platform::UsbDeviceProperties usb =
        sysfs::usbProperties({values[2], values[3], values[4], values[5], values[6], values[7]});
    same("USB product", usb.productName, texts[2]);
    same("USB manufacturer", usb.vendorName, texts[3]);
    same("USB serial", usb.serialNumber, texts[4]);
    const auto idVendor = signed63(5);
    const auto idProduct = signed63(6);
    const auto bcdDevice = signed63(7);
    same("idVendor", usb.idVendor, idVendor);
    same("idProduct", usb.idProduct, idProduct);
    same("bcdDevice", usb.bcdDevice, bcdDevice);

    // The HID device sits below this USB device when its uevent says bus 3.
    const bool onUsb = u.bus == std::optional<std::uint64_t>(3);
    const std::optional<qnl::platform::UsbDeviceProperties> owner =
        onUsb ? std::optional<qnl::platform::UsbDeviceProperties>(usb) : std::nullopt;
    const qnl::platform::HidDeviceProperties hid = sysfs::hidProperties(
        uevent, owner, inputVersion ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*inputVersion))
                                    : std::nullopt);
    // On USB the owner's texts are expected even where they are absent; there is no falling back
    // to the uevent's name or serial.
    same("HID Product", hid.product, onUsb ? texts[2] : u.name);
    same("HID Manufacturer", hid.manufacturer, onUsb ? texts[3] : std::nullopt);
    same("HID SerialNumber", hid.serialNumber, onUsb ? texts[4] : u.uniq);
    std::optional<std::uint32_t> version;
    // bcdDevice may have up to 63 bits, of which the cast below keeps the low 32: "100000002"
    // becomes 2. The input's version is already limited to 32 bits and loses nothing.
    const auto versionSource = onUsb ? number(7, 63) : number(1, 32);
    if (versionSource)
        version = static_cast<std::uint32_t>(*versionSource);
    same("HID VersionNumber", hid.versionNumber, version);

    qnl::platform::UsbRegistryListing registry;
    registry.entries.resize(1);
    registry.entries[0].name = "1-1";
    registry.entries[0].properties = usb;
    std::ostringstream snapshot;
    // Any message the writer logs counts as a failure, so no input may make it complain about this
    // single-device listing.
    qnl::topology::writeUsbSection(snapshot, registry, [](const std::string& message) { fail("logged " + message); });
    qnl::topology::writeHidSection(snapshot, {hid});

    const std::string_view product = shown(texts[2]);
    const std::string_view maker = shown(texts[3]);
    const std::string_view serial = shown(texts[4]);
    std::string wanted;
    wanted.reserve(512);
    wanted.append(kSeparator).append(" -USB Topology Snapshot- \n").append(kSeparator);
    wanted.append("USB Device: 1 (").append(product).append(")\n");
    // An absent or unreadable number is expected as 0x0, not as "Unknown".
    wanted.append("VID: 0x").append(lowHex(static_cast<std::uint64_t>(idVendor.value_or(0)))).append("\n");
    wanted.append("PID: 0x").append(lowHex(static_cast<std::uint64_t>(idProduct.value_or(0)))).append("\n");
    wanted.append("Device Release Number: 0x").append(lowHex(static_cast<std::uint64_t>(bcdDevice.value_or(0))));
    wanted.append("\nVendor Name: ").append(maker).append("\n");
    wanted.append("Serial Number: ").append(serial).append("\n").append(kSeparator);
    wanted.append(kSeparator).append(" -HID Topology Snapshot- \n").append(kSeparator);
    wanted.append("HID Device: 1 (").append(onUsb ? product : shown(u.name)).append(")\n");
    // These two come from HID_ID even on USB, so they may differ from the numbers in the USB block
    // above.
    wanted.append("VID: 0x").append(lowHex(u.vendor.value_or(0))).append("\n");
    wanted.append("PID: 0x").append(lowHex(u.product.value_or(0))).append("\n");
    wanted.append("Version: 0x").append(lowHex(version.value_or(0))).append("\n");
    wanted.append("Manufacturer: ").append(onUsb ? maker : std::string_view("Unknown")).append("\n");
    wanted.append("Serial Number: ").append(onUsb ? serial : shown(u.uniq)).append("\n").append(kSeparator);
    const std::string written = snapshot.str();
    if (written != wanted)
        fail("snapshot differs:\n" + written + "\nexpected:\n" + wanted);
    return 0;
}
