#include "SystemControl.h"

#include "Kernel.h"

namespace qnl::platform {
namespace {

std::optional<int32_t> cpuType(const std::string& machine)
{
    if (machine == "x86_64" || machine == "amd64")
        return kCpuTypeX86_64;
    if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0)
        return kCpuTypeX86; // i386 .. i686
    if (machine == "aarch64" || machine == "arm64")
        return kCpuTypeArm64;
    if (machine.compare(0, 3, "arm") == 0)
        return kCpuTypeArm;
    return std::nullopt;
}

} // namespace

std::optional<int32_t> systemControlInt32(const std::string& name)
{
    if (name == "hw.cputype")
        return cpuType(kernelIdentity().machine);
    return std::nullopt;
}

} // namespace qnl::platform
