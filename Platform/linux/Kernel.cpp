#include "platform/Kernel.h"

#include <atomic>

#include <sys/utsname.h>

namespace qnl::platform {
namespace {

std::atomic<const KernelSource*> g_fake{nullptr};

KernelIdentity fromUname()
{
    utsname names{};
    if (uname(&names) != 0)
        return KernelIdentity{};
    return KernelIdentity{names.sysname, names.release, names.machine, names.nodename};
}

} // namespace

KernelIdentity kernelIdentity()
{
    const KernelSource* fake = g_fake.load(std::memory_order_acquire);
    return fake != nullptr ? fake->identity() : fromUname();
}

void setKernelSource(const KernelSource* fake)
{
    g_fake.store(fake, std::memory_order_release);
}

} // namespace qnl::platform
