#pragma once

// Reading the small text attributes of sysfs, shared by the device readers: the file side
// (read, list, isFolder, readUsbDevice) and, apart from it, what the texts say as functions
// of their bytes alone (pure, thread-safe).

#include "platform/HidManager.h"
#include "platform/UsbRegistry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qnl::platform::sysfs {

// ---- What the texts say ----

// An attribute's value: its bytes without one trailing line feed, which the kernel adds.
//   "046d\n" => "046d"     "a\n\n" => "a\n"     "" => ""
std::string attributeValue(std::string bytes);

// Hexadecimal text without prefix or sign ("046d", "0100"); empty optional when the text is
// not such a number or has more than maxBits significant bits.
std::optional<std::uint64_t> parseHex(std::string_view text, unsigned maxBits);

// What a HID device's "uevent" says about it. Lines are KEY=VALUE, split at the first "=";
// for a key given twice the last line counts. Texts are absent when missing or empty (the
// kernel writes "HID_UNIQ=" for a device without one).
//   HID_ID=0003:0000046D:0000C52B  =>  bus 3, vendor 0x46d, product 0xc52b
// An HID_ID line without exactly three fields is passed over; a field that is no hexadecimal
// number of at most 32 bits is absent.
struct HidUevent {
    std::optional<std::string> name; // HID_NAME
    std::optional<std::string> uniq; // HID_UNIQ
    std::optional<std::uint32_t> bus;
    std::optional<std::uint32_t> vendor;
    std::optional<std::uint32_t> product;
};
HidUevent parseHidUevent(std::string_view bytes);

// The values of a USB device's attributes, as `read` gives them (absent when the file is).
struct UsbAttributes {
    std::optional<std::string> product;
    std::optional<std::string> manufacturer;
    std::optional<std::string> serial;
    std::optional<std::string> idVendor;
    std::optional<std::string> idProduct;
    std::optional<std::string> bcdDevice;
};
UsbDeviceProperties usbProperties(const UsbAttributes& attributes);

// A HID device's properties from its uevent and, for a HID device on USB, from the USB device
// it belongs to: that device's product, manufacturer and serial strings and its bcdDevice,
// as they stand in the USB section. Without an owner (another bus, or none found) the
// product and serial number are the uevent's and the version is `inputVersion`.
HidDeviceProperties hidProperties(const HidUevent& uevent, const std::optional<UsbDeviceProperties>& owner,
                                  std::optional<std::uint32_t> inputVersion);

// ---- The file side ----

struct Attribute {
    int error = 0;                   // errno when the file exists but cannot be read
    std::optional<std::string> text; // attributeValue of the contents; empty optional when absent
};

// Reads a whole attribute file, as a regular file (the open never waits). A missing file is
// absent, not an error. Something else than a file at the path is an error: EISDIR for a
// folder, ENXIO for a FIFO, socket or device; so is a file beyond 64 KiB (EFBIG), which no
// kernel attribute is.
Attribute read(const std::string& path);

// The properties of the USB device in `folder` (".../usb1/1-2"); `error` is the
// errno of the first attribute that exists but could not be read, and then nothing is kept.
struct UsbDeviceRead {
    int error = 0;
    UsbDeviceProperties properties;
};
UsbDeviceRead readUsbDevice(const std::string& folder);

// Names in a folder, "." and ".." left out, in the order the system gives them. errno
// in `error` when it cannot be listed.
struct Listing {
    int error = 0;
    std::vector<std::string> names;
};
Listing list(const std::string& folder);

// True when path names a folder, following links.
bool isFolder(const std::string& path);

} // namespace qnl::platform::sysfs
