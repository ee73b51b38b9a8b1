#pragma once

// The user's current calendar in the current time zone: splits an absolute time into
// its local date and time components.
// Thread-safe: the split reads the process's time-zone settings and changes nothing.

#include <cstdint>
#include <optional>

namespace qnl::platform {

struct LocalDateComponents {
    int year = 0;   // full year: 2017
    int month = 0;  // 1 = January ... 12 = December
    int day = 0;    // 1 ... 31
    int hour = 0;   // 0 ... 23, local time
    int minute = 0;
    int second = 0; // 0 ... 60 (a leap second)
};

// `seconds` counts from 1970-01-01 00:00:00 UTC. The zone is the one `TZ` names, else the
// system's. Empty when the time cannot be represented.
std::optional<LocalDateComponents> localDateComponents(std::int64_t seconds);

} // namespace qnl::platform
