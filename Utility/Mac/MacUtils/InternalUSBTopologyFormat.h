#pragma once

// The snapshot text as a function of plain values, apart from where the values come from.

#include "platform/HidManager.h"
#include "platform/UsbRegistry.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qnl::topology {

// Device texts are their UTF-8 form; an empty optional is written as "Unknown".
struct UsbBlock {
    std::optional<std::string> productName;
    std::optional<std::string> vendorName;
    std::optional<std::string> serialNumber;
    std::int64_t idVendor = 0; // only the low 16 bits of the identifiers are written
    std::int64_t idProduct = 0;
    std::int64_t bcdDevice = 0;
};

struct HidBlock {
    std::optional<std::string> product;
    std::optional<std::string> manufacturer;
    std::optional<std::string> serialNumber;
    std::uint32_t vendorId = 0;
    std::uint32_t productId = 0;
    std::uint32_t versionNumber = 0;
};

enum class Section { usb, hid };

void writeBanner(std::ostream& out, Section section);
void writeUsbBlock(std::ostream& out, unsigned long number, const UsbBlock& block);
void writeHidBlock(std::ostream& out, unsigned long number, const HidBlock& block);

// The text itself when it is valid UTF-8, else nothing.
std::optional<std::string> utf8Form(const std::optional<std::string>& bytes);

// prefix followed by code in lower-case hexadecimal: ("error: 0x", 0xE00002C2) => "error: 0xe00002c2"
std::string withErrorCode(const std::string& prefix, std::uint32_t code);

// The two sections from what the platform gave. Error lines of the USB section are
// handed to logError.
using ErrorSink = void (*)(const std::string& message);
void writeUsbSection(std::ostream& out, const platform::UsbRegistryListing& registry, ErrorSink logError);
void writeHidSection(std::ostream& out, const std::vector<std::optional<platform::HidDeviceProperties>>& devices);

} // namespace qnl::topology
