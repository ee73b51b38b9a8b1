#include "SerialNumber.h"

#include "Seam.h"
#include "SysfsText.h"

#include <algorithm>
#include <cctype>

namespace qnl::platform {
namespace {

std::string trimmed(const std::string& text)
{
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0 || c == '\0'; };
    auto begin = std::find_if_not(text.begin(), text.end(), blank);
    auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), blank).base();
    return std::string(begin, end);
}

std::optional<std::string> readValue(const char* path)
{
    const sysfs::Attribute attribute = sysfs::read(Seam::path(path));
    if (!attribute.text)
        return std::nullopt;
    std::string text = trimmed(*attribute.text);
    if (text.empty())
        return std::nullopt;
    return text;
}

// Texts firmware vendors leave in the serial fields when they never set them.
bool isPlaceholder(const std::string& value)
{
    std::string folded;
    for (const char c : value)
        folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kPlaceholders[] = {
        "to be filled by o.e.m.", "to be filled by oem", "default string", "system serial number",
        "not specified", "not applicable", "none", "n/a", "0", "00000000", "0123456789", "123456789",
        "chassis serial number", "base board serial number", "oem", "o.e.m.",
    };
    for (const char* placeholder : kPlaceholders)
        if (folded == placeholder)
            return true;
    return std::all_of(folded.begin(), folded.end(), [](char c) { return c == '0' || c == 'x' || c == 'f'; });
}

} // namespace

std::optional<std::string> machineSerialNumber()
{
    for (const char* path : {"/sys/class/dmi/id/product_serial", "/sys/class/dmi/id/board_serial"}) {
        if (std::optional<std::string> value = readValue(path); value && !isPlaceholder(*value))
            return value;
    }
    return readValue("/etc/machine-id");
}

} // namespace qnl::platform
