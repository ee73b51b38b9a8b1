#pragma once

// Wall clock and the host's absolute (monotonic) clock.
//
// The library reads the time only through clock(), so that tests can replace it with a fake
// that stands still at a chosen instant. The Linux clock reads CLOCK_REALTIME and
// CLOCK_MONOTONIC; its absolute time counts nanoseconds, so its time base is 1/1.
//
// Thread-safety: the clocks themselves may be read from any thread. Tests install theirs
// through Overrides::clock (Overrides.h), before the code under test runs.

#include <cstdint>

namespace qnl::platform {

// An instant as seconds and nanoseconds since 1970-01-01T00:00:00 UTC.
struct WallTime {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0; // 0 .. 999'999'999
};

// Absolute time units times numerator / denominator give nanoseconds.
struct TimeBase {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual WallTime now() const = 0;
    // Ticks since an arbitrary fixed point (on Linux: since boot, suspend excluded).
    virtual uint64_t absoluteTime() const = 0;
    virtual TimeBase timeBase() const = 0;
};

// The clock in use: the system clock unless a test installed another.
const Clock& clock();

} // namespace qnl::platform
