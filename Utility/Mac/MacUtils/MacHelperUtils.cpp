/*
 * Carries text between platform strings and standard strings, wide or narrow. The wide pair takes
 * each unit apart into four bytes, or puts it together again, with shifts, so the byte order is
 * the same on any machine. The narrow pair goes through C strings and therefore ends at a zero.
 */
#include "MacHelperUtils.h"
#include "MacHelperUtilsInternal.h"

#include <cstdint>
#include <vector>

using qnl::platform::PlatformString;

bool MacHelperUtils::ConvertNSStringToWString(const std::optional<PlatformString>& string, std::wstring& output)
{
    if (!string)
        return false;
    const std::optional<std::vector<unsigned char>> data = string->utf32LEData();
    if (!data)
        return false;
    const std::vector<unsigned char>& bytes = *data;
    std::wstring text;
    text.reserve(bytes.size() / 4);
    // The bound admits whole groups of four only. Bytes 00 F6 01 00 give 0x1F600.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const std::uint32_t unit = static_cast<std::uint32_t>(bytes[i]) | static_cast<std::uint32_t>(bytes[i + 1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[i + 2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[i + 3]) << 24;
        text.push_back(static_cast<wchar_t>(unit));
    }
    // Assigned only once the text is complete, which keeps the caller's value intact on the
    // failing paths above.
    output = std::move(text);
    return true;
}

std::optional<PlatformString> MacHelperUtils::ConvertWStringToNSString(const std::wstring& text)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() * 4);
    for (wchar_t unit : text) {
        // Made unsigned first, so that a negative wchar_t shifts as a plain bit pattern.
        const auto u = static_cast<std::uint32_t>(unit);
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>((u >> 8) & 0xFF));
        bytes.push_back(static_cast<unsigned char>((u >> 16) & 0xFF));
        bytes.push_back(static_cast<unsigned char>((u >> 24) & 0xFF));
    }
    return PlatformString::fromUTF32LE(bytes.data(), bytes.size());
}

std::optional<PlatformString> MacHelperUtilsInternal::ConvertStringToNSString(const std::string& text)
{
    return PlatformString::fromCString(text.c_str(), PlatformString::defaultCStringEncoding());
}

bool MacHelperUtilsInternal::ConvertNSStringToString(const std::optional<PlatformString>& string, std::string& output)
{
    if (!string)
        return false;
    output = string->utf8CString();
    return true;
}
