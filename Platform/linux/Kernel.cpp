/*
 * Tells which kernel is running: an installed override's identity wins, otherwise uname is asked,
 * and a failed uname gives a default-constructed identity, not an error.
 */
#include "platform/Kernel.h"

#include "platform/Overrides.h"

#include <sys/utsname.h>

namespace qnl::platform {
namespace {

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
    const KernelSource* fake = overrides().kernel;
    return fake != nullptr ? fake->identity() : fromUname();
}

} // namespace qnl::platform
