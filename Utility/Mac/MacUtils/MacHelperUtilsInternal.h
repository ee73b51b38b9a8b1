#pragma once

// The narrow conversions between platform strings and std::string, beside the exported
// wide ones of MacHelperUtils.h. Internal to the library: not exported.
// Stateless; every function may be called from any thread.

#include "PlatformString.h"

#include <optional>
#include <string>

namespace MacHelperUtilsInternal {

// The text up to its first zero byte, read in the platform's default C-string encoding
// (UTF-8); nil when those bytes are not text in it. The caller owns the value.
std::optional<qnl::platform::PlatformString> ConvertStringToNSString(const std::string& text);
// The UTF-8 C-string form, up to the first U+0000; false (output untouched) for nil.
bool ConvertNSStringToString(const std::optional<qnl::platform::PlatformString>& string, std::string& output);

} // namespace MacHelperUtilsInternal
