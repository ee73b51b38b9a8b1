/*
 * Writes a readable snapshot of the attached USB and HID devices to a stream. The platform layer
 * delivers lists of device properties; each section function prints a banner, copies the
 * properties of a device into a block with defaults for missing values, and has the block written
 * out. Text that is absent or not UTF-8 appears as "Unknown", and missing numbers appear as 0. USB
 * errors go to the log through a callback and not into the snapshot. The stream's number base is
 * the state the block writers share, so each sets it before every number.
 */
#include "USBToplogyUtils.h"

#include "platform/HidManager.h"
#include "LogWriter.h"
#include "InternalUSBTopologyFormat.h"
#include "PlatformString.h"
#include "platform/UsbRegistry.h"
#include "funclog.h"

#include <ios>
#include <locale>
#include <ostream>
#include <sstream>

namespace qnl::topology {
namespace {

const char* const kSeparator = "-------------------------\n";
// A std::string rather than a char pointer, so that text() can return a reference to it.
const std::string kUnknown = "Unknown";

const std::string& text(const std::optional<std::string>& value)
{
    // The reference points into the argument or to kUnknown, so the argument must outlive its use.
    // A string that is present but empty is returned as it is, not as "Unknown".
    return value ? *value : kUnknown;
}

// The number as `out` writes it with its own flags (base, case, show-base), but in the
// classic locale: support staff and their tools read the snapshot, and a locale the host made
// global, or imbued the stream with, would group the digits ("0x1,234").
std::string number(const std::ostream& out, unsigned long value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    // The flags carry over the base the block writer has just set on the real stream: 1133 becomes
    // "1133" under dec and "46d" under hex. Fill and width are not copied.
    text.flags(out.flags());
    text << value;
    return text.str();
}

} // namespace

std::optional<std::string> utf8Form(const std::optional<std::string>& bytes)
{
    if (!bytes)
        return std::nullopt;
    // Bytes that are not UTF-8 count as missing instead of being repaired, so one bad device name
    // cannot make the whole snapshot invalid text.
    if (!qnl::platform::PlatformString::isUTF8(*bytes))
        return std::nullopt;
    return bytes;
}

std::string withErrorCode(const std::string& prefix, std::uint32_t code)
{
    std::ostringstream message;
    message.imbue(std::locale::classic());
    // The code is unsigned, so a negative 32-bit error such as -536870208 appears in its usual
    // form, e00002c0. The prefix is expected to end in "0x".
    message << prefix << std::hex << code;
    return message.str();
}

void writeBanner(std::ostream& out, Section section)
{
    out << kSeparator << (section == Section::usb ? " -USB Topology Snapshot- \n" : " -HID Topology Snapshot- \n")
        << kSeparator;
}

// Only the base field is touched; the caller's fill, width, case and show-base stay in force.
// The stream's locale is not used for the numbers (see number()).
void writeUsbBlock(std::ostream& out, unsigned long device, const UsbBlock& block)
{
    out << "USB Device: ";
    // Needed for each block: the previous one left the stream in hex, and device 10 would
    // otherwise appear as "a".
    out.setf(std::ios_base::dec, std::ios_base::basefield);
    out << number(out, device) << " (" << text(block.productName) << ")\n";
    out << "VID: 0x";
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    // The cast keeps the low 16 bits, the width of a USB vendor id; a negative value would
    // otherwise widen to a long row of f digits. No zeros are added in front: 0x05AC prints as
    // "5ac".
    out << number(out, static_cast<std::uint16_t>(block.idVendor)) << "\n";
    out << "PID: 0x";
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    out << number(out, static_cast<std::uint16_t>(block.idProduct)) << "\n";
    out << "Device Release Number: 0x";
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    // Printed in hex like the ids, so a release number of 256 appears as "100".
    out << number(out, static_cast<std::uint16_t>(block.bcdDevice)) << "\n";
    out << "Vendor Name: " << text(block.vendorName) << "\n";
    out << "Serial Number: " << text(block.serialNumber) << "\n";
    out << kSeparator;
}

void writeHidBlock(std::ostream& out, unsigned long device, const HidBlock& block)
{
    out << "HID Device: ";
    // Sets decimal anew, since a USB block written earlier to the same stream leaves it in hex.
    out.setf(std::ios_base::dec, std::ios_base::basefield);
    out << number(out, device) << " (" << text(block.product) << ")\n";
    out << "VID: 0x";
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    out << number(out, static_cast<std::uint16_t>(block.vendorId)) << "\n";
    out << "PID: 0x";
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    out << number(out, static_cast<std::uint16_t>(block.productId)) << "\n";
    out << "Version: 0x";
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    out << number(out, static_cast<std::uint16_t>(block.versionNumber)) << "\n";
    out << "Manufacturer: " << text(block.manufacturer) << "\n";
    out << "Serial Number: " << text(block.serialNumber) << "\n";
    out << kSeparator;
}

void writeUsbSection(std::ostream& out, const platform::UsbRegistryListing& registry, ErrorSink logError)
{
    // Comes before the error check, so the snapshot shows the section heading even when the device
    // list could not be read.
    writeBanner(out, Section::usb);
    if (registry.error != 0) {
        logError(withErrorCode("USBTopologyUtils:logUSBDevices: Couldn't create a master IOKit Port, error: 0x",
                               static_cast<std::uint32_t>(registry.error)));
        return;
    }
    // Counts the blocks written, not the entries read: a failed entry, a device, an entry that is
    // no device and another device give the numbers 1 and 2.
    unsigned long written = 0;
    for (const auto& entry : registry.entries) {
        // One unreadable entry is logged and skipped; the devices after it are still written.
        if (entry.error != 0) {
            logError(withErrorCode("USBTopologyUtils:logUSBDevices: Couldn't get a device properties, error: 0x",
                                   static_cast<std::uint32_t>(entry.error)));
            continue;
        }
        if (!entry.isDevice)
            continue;
        const auto& p = entry.properties;
        UsbBlock block;
        block.productName = utf8Form(p.productName);
        block.vendorName = utf8Form(p.vendorName);
        block.serialNumber = utf8Form(p.serialNumber);
        block.idVendor = p.idVendor.value_or(0);
        block.idProduct = p.idProduct.value_or(0);
        block.bcdDevice = p.bcdDevice.value_or(0);
        writeUsbBlock(out, ++written, block);
    }
}

void writeHidSection(std::ostream& out, const std::vector<std::optional<platform::HidDeviceProperties>>& devices)
{
    writeBanner(out, Section::hid);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // An absent device is skipped without a log entry but keeps its place in the numbering,
        // unlike in the USB section: if the second of three is absent, the blocks are numbered 1
        // and 3.
        if (!devices[i])
            continue;
        const auto& p = *devices[i];
        HidBlock block;
        block.product = utf8Form(p.product);
        block.vendorId = p.vendorId.value_or(0);
        block.productId = p.productId.value_or(0);
        block.manufacturer = utf8Form(p.manufacturer);
        block.versionNumber = p.versionNumber.value_or(0);
        block.serialNumber = utf8Form(p.serialNumber);
        writeHidBlock(out, i + 1, block);
    }
}

} // namespace qnl::topology

namespace Quenlar {
namespace {

// Used both for the trace and by logUsbError, so that errors are logged under the same function
// name as the trace.
const char* const kUsbSignature = "void Quenlar::logUSBDevices(std::ostream &)";
const char* const kHidSignature = "void Quenlar::logHIDDevices(std::ostream &)";
const char* const kTopologySignature = "static void Quenlar::USBToplogyUtils::writeUSBTopologyToFile(std::ostream &)";

void logUsbError(const std::string& message)
{
    // Fits the log writer to the callback that writeUsbSection takes, which keeps the section code
    // free of the logging call.
    LogWriter_error(message.c_str(), kUsbSignature, "<>");
}

} // namespace

void logUSBDevices(std::ostream& stream)
{
    funclog trace(kUsbSignature);
    qnl::topology::writeUsbSection(stream, qnl::platform::UsbRegistry::devices(), logUsbError);
}

void logHIDDevices(std::ostream& stream)
{
    funclog trace(kHidSignature);
    qnl::topology::writeHidSection(stream, qnl::platform::HidManager::devices());
}

void USBToplogyUtils::writeUSBTopologyToFile(std::ostream& stream)
{
    funclog trace(kTopologySignature);
    // The order fixes the layout of the snapshot, USB before HID. A failure to list the USB
    // devices ends just that section, and the HID section still follows.
    logUSBDevices(stream);
    logHIDDevices(stream);
}

} // namespace Quenlar
