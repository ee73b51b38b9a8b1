#pragma once

// Random (version 4) UUIDs from the system's random source. Thread-safe.

#include <optional>
#include <string>

namespace qnl::platform {

// Upper-case text form, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"; nullopt when the system's
// random source cannot be read.
std::optional<std::string> makeUuidString();

} // namespace qnl::platform
