#include "platform/Clock.h"

#include <atomic>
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

    TimeBase timeBase() const override { return TimeBase{1, 1}; }
};

const Clock& systemClock()
{
    static const SystemClock instance;
    return instance;
}

std::atomic<const Clock*> g_fake{nullptr};

} // namespace

const Clock& clock()
{
    const Clock* fake = g_fake.load(std::memory_order_acquire);
    return fake != nullptr ? *fake : systemClock();
}

void setClock(const Clock* fake)
{
    g_fake.store(fake, std::memory_order_release);
}

} // namespace qnl::platform
