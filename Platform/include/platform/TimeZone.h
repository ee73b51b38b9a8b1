#pragma once

// The local time zone and the calendar in it.
//
// The zone is the process's own: TZ when set, else the system zone of /etc/localtime.
// Thread-safe, provided no other thread changes TZ in the environment at the same time.

#include "platform/Clock.h"

#include <optional>
#include <string>

namespace qnl::platform {

// Calendar fields of an instant in the local zone.
struct LocalTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0; // 0..59
    int second = 0; // 0..60
    // Offset of local time from UTC at that instant, east positive (UTC+5:30 => 19800).
    long offsetSeconds = 0;
};

// Empty when the instant lies outside what the C library can represent.
std::optional<LocalTime> localTime(const WallTime& instant);

// The zone's identifier name, e.g. "Europe/Berlin":
// - TZ, without a leading ':'; a zone file path gives the part below "zoneinfo/"
//   (":/usr/share/zoneinfo/Asia/Tokyo" => "Asia/Tokyo"); a POSIX rule is its own name
//   ("XXX-5:30"); an empty TZ means UTC;
// - else the target of /etc/localtime below "zoneinfo/" ("/usr/share/zoneinfo/Etc/UTC" => "Etc/UTC");
// - else the zone's abbreviation at that instant ("UTC" when the system has no zone file).
std::string zoneName(const WallTime& instant);

} // namespace qnl::platform
