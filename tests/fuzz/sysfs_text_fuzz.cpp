// Fuzz target for the sysfs texts the device readers take in: a HID device's "uevent" and
// its input's "id/version", a USB device's "idVendor" and "manufacturer". The input is split
// at its first three 0x1E bytes into those four files, written as they are into a fixture tree
// that the readers see through the seam; the readers' answers, and the snapshot lines made
// from them, must be the ones computed here on their own from the same bytes.

#include "platform/HidManager.h"
#include "InternalUSBTopologyFormat.h"
#include "platform/UsbRegistry.h"

#include "FuzzWorkspace.h"
#include "ScopedOverrides.h"

#include <boost/filesystem.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = boost::filesystem;
using qnl::platform::HidManager;
using qnl::platform::UsbRegistry;

namespace {

using qnl::fuzz::Workspace;

using qnl::fuzz::fail;

// Opening the stream truncates the file, so nothing from a longer earlier input is left behind.
// Binary mode keeps the bytes as they are, NUL included. A failed open also ends in fail(),
// because the stream is then already in an error state when it is tested.
void write(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        fail("cannot write " + path);
}

// ---- The readers' rules, written out independently ----

std::string attribute(std::string text)
{
    // Only one trailing newline is dropped: "ab\n\n" becomes "ab\n", and a newline on its own
    // becomes an empty text.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Reads a whole text as a hexadecimal number of at most the given number of bits. An empty text,
// any other character (a sign, a space, an "x") or too large a value gives no number at all, never
// a partial one.
std::optional<std::uint64_t> hex(const std::string& text, unsigned bits)
{
    if (text.empty())
        return std::nullopt;
    std::size_t first = 0;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
    // Leading zeros do not count towards the length limit, so twenty characters that end in a
    // single 1 still read as 1. A text of zeros only skips every digit and gives 0.
    while (first < text.size() && text[first] == '0')
        ++first;
    // Sixteen significant digits fill 64 bits exactly, so the loop below cannot overflow.
    if (text.size() - first > 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = first; i < text.size(); ++i)
        value = value * 16 + std::stoull(std::string(1, text[i]), nullptr, 16);
    // The width is tested first because shifting a 64-bit value by 64 is undefined. With 32 bits,
    // FFFFFFFF passes and 100000000 leaves 1 after the shift and is refused.
    if (bits < 64 && value >> bits != 0)
        return std::nullopt;
    return value;
}

std::optional<std::string> nonEmpty(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Empty pieces are kept, so the result has one piece more than there are separators: "a::b" gives
// "a", "" and "b", and an empty text gives one empty piece. The field count in parseUevent relies
// on this.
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

// Lines are taken in order and a later line with the same key replaces the earlier answer, so a
// second "HID_NAME=" with nothing after it clears a name already read.
Uevent parseUevent(const std::string& text)
{
    Uevent result;
    for (const std::string& line : split(text, '\n')) {
        // Only the first '=' separates key from value; further ones belong to the value. The key
        // must match exactly, with no trimming of spaces.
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
            // A line with another number of fields changes nothing, so the ids of an earlier
            // HID_ID line stay. With three fields each is judged alone: "0003:zz:C52B" gives bus
            // 3, no vendor and product 0xC52B.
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

// Presence is compared before the values, so neither side is dereferenced while empty. The two
// types may differ because the readers' fields need not have the types computed here.
template <typename A, typename B>
void same(const char* what, const std::optional<A>& actual, const std::optional<B>& wanted)
{
    const bool equal = actual.has_value() == wanted.has_value() && (!actual || *actual == *wanted);
    if (!equal)
        fail(std::string(what) + ": read " + show(actual) + ", expected " + show(wanted));
}

// Keeps the low 16 bits and writes them in lower case without padding: 0x1046D gives "46d".
std::string lowHex(std::uint64_t value)
{
    std::ostringstream out;
    out << std::hex << (value & 0xFFFF);
    return out.str();
}

// The newlines on both sides make this match a whole line only; "PID: 0xc52" is not found inside
// "PID: 0xc52b".
void lineIn(const std::string& text, const std::string& line)
{
    if (text.find("\n" + line + "\n") == std::string::npos)
        fail("snapshot lacks the line \"" + line + "\"");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Attributes are cut at 64 KiB; inputs beyond that say nothing more.
    if (size > 60000)
        return 0;
    static Workspace work;
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        // Once there are four parts, a further 0x1E is ordinary data of the manufacturer text.
        if (data[i] == 0x1E && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    // An input with fewer separators leaves the remaining files empty. The resize has to come
    // before the references below are bound, since growing the vector could move its elements.
    parts.resize(4);
    const std::string& ueventText = parts[0];
    const std::string& versionText = parts[1];
    const std::string& vendorText = parts[2];
    const std::string& manufacturerText = parts[3];

    // The tree's folders and links stay from one input to the next; only the four files change.
    const std::string root = work.root + "/tree";
    const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
    // The HID device lies below the USB device, so the one manufacturer file serves both readers.
    const std::string hid = usb + "/1-1:1.0/0003:046D:C52B.0001";
    // The static initialiser runs on the first input only; create_symlink would throw on a second
    // run because the links already exist.
    static const bool built = [&] {
        fs::create_directories(root + "/sys/bus/usb/devices");
        fs::create_directories(root + "/sys/bus/hid/devices");
        fs::create_directories(root + hid + "/input/input3/id");
        fs::create_symlink(root + usb, root + "/sys/bus/usb/devices/1-1");
        fs::create_symlink(root + hid, root + "/sys/bus/hid/devices/0003:046D:C52B.0001");
        return true;
    }();
    (void)built;
    write(root + usb + "/idVendor", vendorText);
    write(root + usb + "/manufacturer", manufacturerText);
    write(root + hid + "/uevent", ueventText);
    write(root + hid + "/input/input3/id/version", versionText);
    qnl::test::ScopedOverrides overrides;
    // The root has to be set before the two devices() calls, which are meant to read the fixture
    // tree.
    overrides->root = root;

    const auto hidDevices = HidManager::devices();
    const auto registry = UsbRegistry::devices();

    // Exactly one device is expected whatever the bytes are: a malformed text may cost a field,
    // but not the device.
    if (hidDevices.size() != 1 || !hidDevices[0])
        fail("the HID device was not read");
    const auto& h = *hidDevices[0];
    const Uevent u = parseUevent(attribute(ueventText));
    same("HID_NAME", h.product, u.name);
    same("HID_UNIQ", h.serialNumber, u.uniq);
    same("HID vendor", h.vendorId, u.vendor);
    same("HID product", h.productId, u.product);
    same("HID version", h.versionNumber, hex(attribute(versionText), 32));
    // A manufacturer is expected only when HID_ID gave bus 3; another bus, or no valid one,
    // expects none even though the file exists. An empty text also counts as none here, unlike in
    // the USB check below.
    same("HID manufacturer", h.manufacturer,
         u.bus == std::optional<std::uint64_t>(3) ? nonEmpty(attribute(manufacturerText)) : std::nullopt);

    if (registry.error != 0 || registry.entries.size() != 1 || registry.entries[0].error != 0 ||
        !registry.entries[0].isDevice)
        fail("the USB device was not read");
    const auto& p = registry.entries[0].properties;
    // The limit is 63 bits because the registry holds a signed 64-bit value: 7FFFFFFFFFFFFFFF is
    // accepted and 8000000000000000 is not.
    const auto vendor = hex(attribute(vendorText), 63);
    same("idVendor", p.idVendor,
         vendor ? std::optional<std::int64_t>(static_cast<std::int64_t>(*vendor)) : std::nullopt);
    // The file always exists, so an empty text is expected as a present but empty string.
    same("USB manufacturer", p.vendorName, std::optional<std::string>(attribute(manufacturerText)));

    std::ostringstream snapshot;
    // Any message logged while the USB section is written ends the run as a failure.
    qnl::topology::writeUsbSection(snapshot, registry, [](const std::string& message) { fail("logged " + message); });
    qnl::topology::writeHidSection(snapshot, hidDevices);
    const std::string text = snapshot.str();
    // An id that could not be read must show as 0, so the line becomes "VID: 0x0". Both sections
    // are in the same text, and a line counts wherever it stands.
    lineIn(text, "VID: 0x" + lowHex(static_cast<std::uint64_t>(p.idVendor.value_or(0))));
    lineIn(text, "PID: 0x" + lowHex(h.productId.value_or(0)));
    lineIn(text, "Version: 0x" + lowHex(h.versionNumber.value_or(0)));
    return 0;
}
