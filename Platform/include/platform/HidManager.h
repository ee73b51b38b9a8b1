#pragma once

// The HID device list: every human-interface device known to the system at the moment of
// the call, with the properties a device snapshot needs.
//
// On Linux the list is /sys/bus/hid/devices (through Seam::path), ordered by the
// kernel's sequence number (the hexadecimal suffix after the last "." of the entry name),
// then by name. Each device's "uevent" gives HID_ID (bus:vendor:product, hexadecimal),
// HID_NAME and HID_UNIQ; the manufacturer is that of the parent USB device (USB bus only);
// the version is the first input/inputN/id/version (hexadecimal).
//
// Thread-safe: every call reads the file system afresh and keeps nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qnl::platform {

// Texts are the bytes the system gives, not checked for UTF-8; absent when missing or
// empty (the kernel writes an empty HID_UNIQ for a device without a serial number).
struct HidDeviceProperties {
    std::optional<std::string> product;      // HID_NAME
    std::optional<std::string> manufacturer; // parent USB device's "manufacturer"
    std::optional<std::string> serialNumber; // HID_UNIQ
    // Absent when missing or not a hexadecimal number of at most 32 bits.
    std::optional<std::uint32_t> vendorId;
    std::optional<std::uint32_t> productId;
    std::optional<std::uint32_t> versionNumber;
};

class HidManager {
public:
    // One slot per entry of the list, in order. A slot is empty when its entry went away
    // or could not be read (its "uevent" is missing or unreadable). Empty when the list
    // itself is missing or cannot be read.
    static std::vector<std::optional<HidDeviceProperties>> devices();
};

} // namespace qnl::platform
