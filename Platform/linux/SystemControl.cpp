/*
 * Answers a few sysctl-style names with values gathered from the kernel identity, /proc/cpuinfo
 * and sysfs. Integer and text queries have separate entry points, and a name unknown to the one
 * asked gives an empty optional. Text values pass through withTerminator, so their size counts a
 * closing null byte.
 */
#include "platform/SystemControl.h"

#include "platform/Kernel.h"
#include "platform/Seam.h"
#include "SysfsText.h"

#include <fstream>

namespace qnl::platform {
namespace {

std::optional<int32_t> cpuType(const std::string& machine)
{
    if (machine == "x86_64" || machine == "amd64")
        return kCpuTypeX86_64;
    // For "i686" the two characters from index 2 are "86"; the digit between is not checked.
    if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0)
        return kCpuTypeX86; // i386 .. i686
    if (machine == "aarch64" || machine == "arm64")
        return kCpuTypeArm64;
    // Must follow the 64-bit test, since "arm64" also starts with "arm"; names such as "armv7l"
    // end up here.
    if (machine.compare(0, 3, "arm") == 0)
        return kCpuTypeArm;
    return std::nullopt;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// cpuinfo lines are "model name\t: Intel(R) ..."; the key is padded with tabs.
std::optional<std::string> cpuBrand()
{
    std::ifstream in(Seam::path("/proc/cpuinfo"));
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::size_t keyEnd = colon;
        while (keyEnd > 0 && isBlank(line[keyEnd - 1]))
            --keyEnd;
        if (line.compare(0, keyEnd, "model name") != 0 || keyEnd != 10)
            continue;
        std::size_t valueStart = colon + 1;
        while (valueStart < line.size() && isBlank(line[valueStart]))
            ++valueStart;
        // The first matching line wins, as the key is repeated for each processor.
        return line.substr(valueStart);
    }
    return std::nullopt;
}

// "x86_64" becomes 7 bytes; an absent value stays absent rather than becoming a lone null.
std::optional<std::string> withTerminator(std::optional<std::string> text)
{
    if (text)
        text->push_back('\0');
    return text;
}

} // namespace

std::optional<int32_t> systemControlInt32(const std::string& name)
{
    if (name == "hw.cputype")
        return cpuType(kernelIdentity().machine);
    return std::nullopt;
}

std::optional<std::string> systemControlText(const std::string& name)
{
    if (name == "machdep.cpu.brand_string")
        return withTerminator(cpuBrand());
    // An unreadable attribute and a missing one both end as an empty optional, because only the
    // text is passed on.
    if (name == "hw.model")
        return withTerminator(sysfs::read(Seam::path("/sys/class/dmi/id/product_name")).text);
    if (name == "hw.machine") {
        std::string machine = kernelIdentity().machine;
        if (machine.empty())
            return std::nullopt;
        return withTerminator(std::move(machine));
    }
    return std::nullopt;
}

} // namespace qnl::platform
