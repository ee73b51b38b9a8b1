/*
 * Finds a stable identifier for the machine by trying two machine-id files in turn. Text is
 * accepted only as 32 hexadecimal digits and is returned in lower case, so the same id compares
 * equal however it was written.
 */
#include "platform/SerialNumber.h"

#include "platform/Seam.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <cctype>

namespace qnl::platform {
namespace {

std::optional<std::string> machineId(const char* path)
{
    // One line of 32 digits; anything much longer is no machine id.
    const RegularFile file = readRegularFile(Seam::path(path), 256);
    if (!file.read())
        return std::nullopt;
    std::string text = file.bytes;
    // The line feed that ends the file would otherwise make the length 33.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    if (text.size() != 32 || !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    // All zeros identifies no machine, so the caller moves on to the next file.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; }))
        return std::nullopt;
    return text;
}

} // namespace

std::optional<std::string> machineSerialNumber()
{
    if (std::optional<std::string> id = machineId("/etc/machine-id"))
        return id;
    return machineId("/var/lib/dbus/machine-id");
}

} // namespace qnl::platform
