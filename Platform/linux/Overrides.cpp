#include "platform/Overrides.h"

#include <atomic>

namespace qnl::platform {
namespace {

// Constant-initialised, so that a reader running during static initialisation (a monitor
// made at load) finds "none" rather than an unconstructed object.
std::atomic<const Overrides*> g_installed{nullptr};

} // namespace

const Overrides& overrides()
{
    // Never destroyed: readers on other threads may outlive static destruction.
    static const Overrides& none = *new Overrides();
    const Overrides* installed = g_installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : none;
}

const Overrides* installOverrides(const Overrides* next)
{
    return g_installed.exchange(next, std::memory_order_acq_rel);
}

} // namespace qnl::platform
