#include "LocalCalendar.h"

#include <ctime>
#include <limits>

namespace qnl::platform {

std::optional<LocalDateComponents> localDateComponents(std::int64_t seconds)
{
    if (seconds < std::numeric_limits<std::time_t>::min() || seconds > std::numeric_limits<std::time_t>::max())
        return std::nullopt;
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local {};
    // localtime_r does not promise to read TZ again; tzset makes a changed TZ count.
    ::tzset();
    if (::localtime_r(&time, &local) == nullptr)
        return std::nullopt;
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
