/*
 * Supplies the short name of the running program and texts meant to be unique, built from a UUID
 * or the clock, the process id and a counter.
 */
#include "platform/ProcessInfo.h"

#include "platform/Uuid.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace qnl::platform {

std::string processName()
{
    const char* name = program_invocation_short_name;
    return name != nullptr ? std::string(name) : std::string();
}

std::string globallyUniqueString()
{
    static std::atomic<unsigned long> counter{0};
    // The atomic increment gives concurrent callers different numbers, starting at 1.
    const unsigned long n = ++counter;
    std::string prefix;
    if (std::optional<std::string> uuid = makeUuidString()) {
        prefix = *uuid;
    } else {
        // Without randomness, time, process id and counter still keep the texts apart.
        prefix = std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
    }
    return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(n);
}

} // namespace qnl::platform
