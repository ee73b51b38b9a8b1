#pragma once

// Platform work behind Quenlar::FileInfo. Internal to the library: nothing here is exported.
// Thread-safe: no state.

#include "PlatformString.h"

#include <optional>

class QnlMacFileInfo {
public:
    QnlMacFileInfo() = delete;

    // The "CFBundleVersion" of the bundle at path; nil when there is no bundle there, or the
    // value is missing, not a text or empty.
    static std::optional<qnl::platform::PlatformString> getAppVersion(const qnl::platform::PlatformString& path);
    // The text that the plug-in at path answers from "QNL_GetDllVersion", copied before the
    // plug-in is closed; nil when it does not open, has no such function, or the function
    // answers null, an empty text or bytes that are not UTF-8.
    static std::optional<qnl::platform::PlatformString> getSoVersion(const qnl::platform::PlatformString& path);
};
