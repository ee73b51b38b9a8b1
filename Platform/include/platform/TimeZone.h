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

// The zone's identifier name, e.g. "Europe/Berlin", for the zone the C library's clock runs
// on; "UTC" whenever that clock falls back to UTC because the zone it was given does not exist.
// - TZ, without a leading ':': a zone of the zoneinfo folder (TZDIR, else
//   /usr/share/zoneinfo) by its name there ("Europe/../Asia/Tokyo" => "Asia/Tokyo"; a name
//   that climbs out of the folder is none); a zone file path by the part below "zoneinfo/"
//   (":/usr/share/zoneinfo/Asia/Tokyo" => "Asia/Tokyo"); a POSIX rule is its own name
//   ("XXX-5:30"); empty means UTC, and so does anything else ("Europe/Nowhere");
// - else /etc/localtime: the first target below "zoneinfo/" of its link chain
//   ("../usr/share/zoneinfo/Etc/UTC" => "Etc/UTC"), provided the chain ends at a zone file;
//   for a plain zone file, the zone /etc/timezone names when its bytes are the same, else
//   the first zone file of the zoneinfo folder with the same bytes (aliases, posix/ and
//   right/ skipped), else /etc/timezone's zone, else the zone's abbreviation at that instant.
std::string zoneName(const WallTime& instant);

} // namespace qnl::platform
