#pragma once

// The USB device registry: every USB device the system has registered at the moment of
// the call, root hubs included, with the few properties a device snapshot needs.
//
// On Linux the registry is /sys/bus/usb/devices (through Seam::path): each entry whose
// name has no ":" is a device ("usb1", "1-1", "1-1.4"; names with ":" are interfaces).
// Entries are ordered by bus number, then by port path compared number by number, so
// "1-1.2" < "1-1.10" < "1-2" < "2-1"; a root hub ("usbN") comes first on its bus.
//
// Thread-safe: every call reads the file system afresh and keeps nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qnl::platform {

// Properties of one device. Texts are the bytes the system gives, one trailing line feed
// removed; they are not checked for valid UTF-8. An attribute that is absent gives an
// empty optional.
struct UsbDeviceProperties {
    std::optional<std::string> productName;  // "product"
    std::optional<std::string> vendorName;   // "manufacturer"
    std::optional<std::string> serialNumber; // "serial"
    // "idVendor", "idProduct", "bcdDevice": hexadecimal text; absent when the attribute is
    // missing or is not a hexadecimal number that fits 64 bits.
    std::optional<std::int64_t> idVendor;
    std::optional<std::int64_t> idProduct;
    std::optional<std::int64_t> bcdDevice;
};

struct UsbRegistryEntry {
    std::string name; // the registry's name for the device, "1-1.4"
    // The entry is not a device folder (a stray file, a dangling link): it has no
    // properties at all.
    bool isDevice = true;
    // errno of the first attribute that exists but could not be read; 0 when the
    // properties were read. When non-zero, `properties` holds nothing.
    int error = 0;
    UsbDeviceProperties properties;
};

struct UsbRegistryListing {
    // errno when the registry exists but cannot be listed; 0 otherwise. A system without
    // a USB bus has an empty registry, not an error.
    int error = 0;
    std::vector<UsbRegistryEntry> entries;
};

class UsbRegistry {
public:
    static UsbRegistryListing devices();

    // Ordering key of a registry name: true when `a` sorts before `b`.
    static bool before(const std::string& a, const std::string& b);
};

} // namespace qnl::platform
