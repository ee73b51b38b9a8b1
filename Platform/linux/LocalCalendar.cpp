#include "LocalCalendar.h"

#include <ctime>
#include <limits>
#include <mutex>

namespace qnl::platform {

std::optional<LocalDateComponents> localDateComponents(std::int64_t seconds)
{
    if (seconds < std::numeric_limits<std::time_t>::min() || seconds > std::numeric_limits<std::time_t>::max())
        return std::nullopt;
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local {};
    {
        // localtime_r does not promise to read TZ again; tzset makes a changed TZ count.
        // glibc locks the zone state internally, but with a lock that race detectors cannot
        // see; this one keeps the library's own calls visibly ordered.
        static std::mutex zoneLock;
        std::lock_guard<std::mutex> hold(zoneLock);
        ::tzset();
        if (::localtime_r(&time, &local) == nullptr)
            return std::nullopt;
    }
    LocalDateComponents components;
    components.year = local.tm_year + 1900;
    components.month = local.tm_mon + 1;
    components.day = local.tm_mday;
    components.hour = local.tm_hour;
    components.minute = local.tm_min;
    components.second = local.tm_sec;
    return components;
}

} // namespace qnl::platform
