#include "platform/TimeZone.h"

#include "platform/Seam.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>

#include <unistd.h>

namespace qnl::platform {
namespace {

bool toLocal(const WallTime& instant, std::tm& out)
{
    if (instant.seconds < std::numeric_limits<std::time_t>::min() ||
        instant.seconds > std::numeric_limits<std::time_t>::max())
        return false;
    const std::time_t seconds = static_cast<std::time_t>(instant.seconds);
    // localtime_r is not required to notice a changed TZ or zone file by itself, hence
    // tzset. glibc locks its zone state with a lock that race detectors cannot see; this
    // one keeps the library's own calls visibly ordered.
    static std::mutex zoneLock;
    std::lock_guard<std::mutex> hold(zoneLock);
    tzset();
    return localtime_r(&seconds, &out) != nullptr;
}

// "…/zoneinfo/Europe/Berlin" => "Europe/Berlin"; nothing when the path is not below a
// zoneinfo folder.
std::optional<std::string> belowZoneinfo(const std::string& path)
{
    static const std::string kMarker = "zoneinfo/";
    const size_t at = path.rfind(kMarker);
    if (at == std::string::npos || at + kMarker.size() >= path.size())
        return std::nullopt;
    return path.substr(at + kMarker.size());
}

std::optional<std::string> linkTarget(const std::string& path)
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0)
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(length));
}

std::optional<std::string> resolved(const std::string& path)
{
    char* full = realpath(path.c_str(), nullptr);
    if (full == nullptr)
        return std::nullopt;
    std::string text(full);
    std::free(full);
    return text;
}

} // namespace

std::optional<LocalTime> localTime(const WallTime& instant)
{
    LocalTime result;
    std::tm fields{};
    if (!toLocal(instant, fields))
        return std::nullopt;
    result.year = fields.tm_year + 1900;
    result.month = fields.tm_mon + 1;
    result.day = fields.tm_mday;
    result.hour = fields.tm_hour;
    result.minute = fields.tm_min;
    result.second = fields.tm_sec;
    result.offsetSeconds = fields.tm_gmtoff;
    return result;
}

std::string zoneName(const WallTime& instant)
{
    if (const std::optional<std::string> tz = Seam::getEnv("TZ")) {
        std::string rule = *tz;
        if (!rule.empty() && rule.front() == ':')
            rule.erase(0, 1);
        if (rule.empty())
            return "UTC";
        if (const auto below = belowZoneinfo(rule))
            return *below;
        return rule;
    }
    const std::string localtime = Seam::path("/etc/localtime");
    if (const auto target = linkTarget(localtime)) {
        if (const auto below = belowZoneinfo(*target))
            return *below;
        // A link to a link (e.g. through /etc/alternatives): follow it to the end.
        if (const auto full = resolved(localtime)) {
            if (const auto below = belowZoneinfo(*full))
                return *below;
        }
    }
    std::tm fields{};
    if (toLocal(instant, fields) && fields.tm_zone != nullptr && *fields.tm_zone != '\0')
        return fields.tm_zone;
    return "UTC";
}

} // namespace qnl::platform
