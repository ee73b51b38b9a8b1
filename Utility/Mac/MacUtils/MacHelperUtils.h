#pragma once

// Conversions between platform strings and std::wstring.
//
// Wide text crosses as UTF-32 little-endian, four bytes per unit. A nil platform string
// is an empty std::optional: converting one answers false and leaves the output as it was.
// Stateless; every function may be called from any thread.

#include "PlatformString.h"
#include "QnlExport.h"

#include <optional>
#include <string>

class MacHelperUtils {
public:
    // The string's code points, one per unit; false (output untouched) for nil or when the
    // string has no UTF-32 form. An empty string gives true and an empty output.
    QNL_EXPORT static bool ConvertNSStringToWString(const std::optional<qnl::platform::PlatformString>& string,
                                                    std::wstring& output);
    // The whole text, embedded zero units included; nil when a unit is not a code point
    // (a surrogate, above 0x10FFFF, or negative).
    QNL_EXPORT static std::optional<qnl::platform::PlatformString> ConvertWStringToNSString(const std::wstring& text);
};
