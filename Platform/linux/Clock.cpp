/*
 * Gives callers the override clock when one is set, else a shared one reading the system's
 * real-time and monotonic clocks. The override is looked up on each call, so a change shows at the
 * next clock().
 */
#include "platform/Clock.h"

#include "platform/Overrides.h"

#include <ctime>

namespace qnl::platform {
namespace {

class SystemClock final : public Clock {
public:
    WallTime now() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return WallTime{static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
    }

    uint64_t absoluteTime() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
    }

    // absoluteTime already counts nanoseconds, so its ticks need no scaling.
    TimeBase timeBase() const override { return TimeBase{1, 1}; }
};

const Clock& systemClock()
{
    static const SystemClock instance;
    return instance;
}

} // namespace

const Clock& clock()
{
    const Clock* fake = overrides().clock;
    return fake != nullptr ? *fake : systemClock();
}

} // namespace qnl::platform
