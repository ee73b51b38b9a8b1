#pragma once

// The device-path pattern as the regex engine runs it: the reference that the parser's
// answers are compared with, on texts short enough for the engine's per-character recursion.

#include <cwchar>
#include <regex>
#include <string>

namespace qnl::test {

inline bool vidPidByRegex(const std::wstring& devicePath, unsigned short& vendorId, unsigned short& productId)
{
    static const std::wregex pattern(L"vid_([0-9a-f]+)_pid_([0-9a-f]+)", std::regex::ECMAScript);
    const std::wstring text(devicePath.c_str());
    std::wsmatch match;
    if (!std::regex_search(text, match, pattern)) {
        vendorId = 0;
        productId = 0;
        return false;
    }
    vendorId = static_cast<unsigned short>(std::wcstol(match[1].str().c_str(), nullptr, 16) & 0xFFFF);
    productId = static_cast<unsigned short>(std::wcstol(match[2].str().c_str(), nullptr, 16) & 0xFFFF);
    return true;
}

} // namespace qnl::test
