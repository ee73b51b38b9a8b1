#pragma once

// The machine's serial number, as the firmware reports it.
//
// Read, through Seam::path, from /sys/class/dmi/id/product_serial, else board_serial (both
// readable by root only; placeholder texts such as "To Be Filled By O.E.M." or "Default
// string" count as absent), else /etc/machine-id. The last is a per-installation id rather
// than a serial number: callers may only feed it into a one-way hash, never log or store it.
//
// Thread-safe: every call reads the files anew.

#include <optional>
#include <string>

namespace qnl::platform {

// The serial number without surrounding blanks; nothing when no source has one.
std::optional<std::string> machineSerialNumber();

} // namespace qnl::platform
