#pragma once

// Platform work behind Quenlar::SystemInfo. Internal to the library: nothing here is
// exported.

#include "PlatformString.h"

#include <optional>

class QnlMacSystemInfo {
public:
    QnlMacSystemInfo() = delete;

    // Maps a locale text onto the suite's supported locale codes: the text itself when it
    // equals one exactly, else the first code (in table order) that starts with the same two
    // characters, else nil. Nil and texts shorter than two characters give nil.
    //   "en-GB" => "en-GB", "en-AU" => "en-US", "en-GB-GB" => "en-US", "nb-NO" => nil.
    // Thread-safe.
    static std::optional<qnl::platform::PlatformString>
    mapLocale(const std::optional<qnl::platform::PlatformString>& locale);
};
