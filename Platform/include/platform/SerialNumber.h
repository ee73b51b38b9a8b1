#pragma once

// The machine's identity for the system id, the same for every account of the machine.
//
// Read, through Seam::path, from /etc/machine-id, else /var/lib/dbus/machine-id: 32
// hexadecimal digits, readable by every account. The firmware's serial numbers
// (/sys/class/dmi/id/product_serial, board_serial) are not used: only root may read them, so a
// root daemon and a user's application on one machine would get two different ids. A
// machine id is a per-installation secret rather than a serial number: callers may only feed
// it into a one-way hash, never log or store it.
//
// Thread-safe: every call reads the files anew.

#include <optional>
#include <string>

namespace qnl::platform {

// The machine id in lower case; nothing when no source holds one (missing, unreadable, or
// not 32 hexadecimal digits, such as the "uninitialized" of a first boot).
std::optional<std::string> machineSerialNumber();

} // namespace qnl::platform
