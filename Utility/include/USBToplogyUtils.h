#pragma once

// A plain-text snapshot of the USB devices and HID devices present at the moment of the
// call, for support staff. Each function writes a banner of three lines and one block of
// seven lines per device:
//
//     -------------------------
//      -USB Topology Snapshot-
//     -------------------------
//     USB Device: 1 (Receiver)
//     VID: 0x46d
//     PID: 0xc52b
//     Device Release Number: 0x1201
//     Vendor Name: Logitech
//     Serial Number: Unknown
//     -------------------------
//
// USB blocks are numbered 1, 2, 3... in the order written; a HID block carries the
// device's position in the device list, so an empty slot of that list leaves a gap.
// Identifiers are the low 16 bits in lower-case hexadecimal; a missing text is "Unknown".
//
// The functions set the stream's base field themselves (decimal before each device number,
// hexadecimal before each identifier) and do not restore it: after a block the stream is
// left in hexadecimal. They neither flush the stream nor look at its state. They throw
// nothing of their own; USB failures are written to the log, HID failures pass silently.
// Every call is traced at DEBUG.
//
// Thread-safe for different streams.

#include "QnlExport.h"

#include <iosfwd>

namespace Quenlar {

QNL_EXPORT void logUSBDevices(std::ostream& stream);
QNL_EXPORT void logHIDDevices(std::ostream& stream);

class QNL_EXPORT USBToplogyUtils {
public:
    // The USB section, then the HID section.
    static void writeUSBTopologyToFile(std::ostream& stream);
};

} // namespace Quenlar
