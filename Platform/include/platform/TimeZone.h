#pragma once

// The local time zone and the calendar in it.
//
// The zone is the process's own: TZ when set, else the system zone of /etc/localtime.
// Thread-safe, provided no other thread changes TZ in the environment at the same time.

#include "platform/Clock.h"

#include <optional>
#include <string>
#include <string_view>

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
//   (":/usr/share/zoneinfo/Asia/Tokyo" => "Asia/Tokyo"), elsewhere by itself; a POSIX rule is its own name
//   ("XXX-5:30"); empty means UTC, and so does anything else ("Europe/Nowhere");
// - else /etc/localtime: the first target below "zoneinfo/" of its link chain
//   ("../usr/share/zoneinfo/Etc/UTC" => "Etc/UTC"), provided the chain ends at a zone file;
//   for a plain zone file, the zone /etc/timezone names when its bytes are the same, else
//   the first zone file of the zoneinfo folder with the same bytes (aliases, posix/ and
//   right/ skipped), else /etc/timezone's zone, else the zone's abbreviation at that instant.
std::string zoneName(const WallTime& instant);

// The text readers behind zoneName, functions of their bytes alone.

// A zone name as it stands below `folder`, ".", ".." and repeated slashes resolved; nothing
// for a name that ends up outside the folder, or is empty, absolute or ends in "/".
//   "Europe/../Asia//Tokyo" => "Asia/Tokyo"   "../zoneinfo/Asia/Tokyo", below "/usr/share/zoneinfo"
//   => "Asia/Tokyo"   "../../../etc/passwd" => nothing
std::optional<std::string> zoneNameBelowFolder(const std::string& folder, std::string_view name);

// Whether the C library reads TZ as a POSIX rule: a standard-time name of three letters or
// more (or <...> of letters, digits and signs) and an offset. "CET-1CEST" "<+0545>-5:45" yes;
// "Europe/Nowhere" "JST" no, and the clock then runs on UTC.
bool isPosixZoneRule(std::string_view rule);

// The zone name /etc/timezone holds: its first line without the blanks around it.
std::string timezoneFileZone(std::string_view bytes);

} // namespace qnl::platform
