#pragma once

// The HID device list: every human-interface device known to the system at the moment of
// the call, with the properties a device snapshot needs.
//
// On Linux the list is /sys/bus/hid/devices (through Seam::path), ordered by the
// kernel's sequence number (the hexadecimal suffix after the last "." of the entry name),
// then by name. Each device's "uevent" gives HID_ID (bus:vendor:product, hexadecimal).
// A HID device on USB (bus 0003) is described by the USB device it belongs to, the nearest
// folder above it on its real path that the USB registry lists (".../1-2" above
// ".../1-2/1-2:1.0/0003:046D:C52B.0001"): its "product", "manufacturer", "serial" and
// "bcdDevice", the values the USB section shows for it. Other devices (Bluetooth, I2C, or a
// USB one with no such device above it) have HID_NAME, HID_UNIQ, no manufacturer and the
// version of their first input/inputN/id/version (hexadecimal).
//
// Thread-safe: every call reads the file system afresh and keeps nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qnl::platform {

// Texts are the bytes the system gives, not checked for UTF-8; absent when missing, and for
// the uevent's texts when empty (the kernel writes "HID_UNIQ=" for a device without one).
struct HidDeviceProperties {
    std::optional<std::string> product;      // USB "product", else HID_NAME
    std::optional<std::string> manufacturer; // USB "manufacturer", else none
    std::optional<std::string> serialNumber; // USB "serial", else HID_UNIQ
    // HID_ID's vendor and product; USB "bcdDevice", else the input's version. Absent when
    // missing or not a hexadecimal number (of at most 32 bits, 63 for "bcdDevice", whose
    // low 32 bits are kept).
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
