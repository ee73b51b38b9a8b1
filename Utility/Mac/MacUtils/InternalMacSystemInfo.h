#pragma once

// Platform work behind Quenlar::SystemInfo. Internal to the library: nothing here is
// exported.

#include "PlatformString.h"

#include <optional>

class QnlMacSystemInfo {
public:
    QnlMacSystemInfo() = delete;

    // --- Machine, network and user facts (all thread-safe) -------------------------

    // The IPv4 address, in dotted decimal form, of the first entry of the interface list
    // (in the list's own order) that has one and belongs to one of "en0" .. "en4"; nil when
    // there is none or the list cannot be read. "en5" and IPv6-only interfaces never count.
    static std::optional<qnl::platform::PlatformString> getIPAddress();
    // True when the interface "en1" (the wireless one) has an IPv4 address.
    static bool isWirelessConnected();
    // A text fact by its control name ("hw.model"), read up to its first zero byte; nil when
    // the fact cannot be told, has no bytes, or is not text in the default C-string encoding.
    static std::optional<qnl::platform::PlatformString> getControlEntry(const qnl::platform::PlatformString& name);
    // The same read; an empty name gives nil.
    static std::optional<qnl::platform::PlatformString> getSysCtlByName(const qnl::platform::PlatformString& name);
    // Shortens a CPU brand to its maker and family words: the pieces between non-alphanumeric
    // characters, up to a piece "CPU", leaving out empty pieces, "R" and "TM" in any case and
    // pieces that start with a digit.
    //   "Intel(R) Core(TM) i7-4770HQ CPU @ 2.20GHz" => "Intel Core i7"   "Apple M1" => "Apple M1"
    // Nil gives nil.
    static std::optional<qnl::platform::PlatformString>
    getParseBrandName(const std::optional<qnl::platform::PlatformString>& brand);
    // True when the real user's login name is on the member list of the administrators' group.
    // Membership through the user's primary group alone does not count.
    static bool isCurrentUserAdmin();

    // Maps a locale text onto the suite's supported locale codes: the text itself when it
    // equals one exactly, else the first code (in table order) that starts with the same two
    // characters, else nil. Nil and texts shorter than two characters give nil.
    //   "en-GB" => "en-GB", "en-AU" => "en-US", "en-GB-GB" => "en-US", "nb-NO" => nil.
    // Thread-safe.
    static std::optional<qnl::platform::PlatformString>
    mapLocale(const std::optional<qnl::platform::PlatformString>& locale);

    // The machine's serial number; nil when none can be read. On this platform it may be
    // a per-install id instead of a hardware serial, so it must only ever feed the system
    // id's hash: never log it, store it or hand it on.
    // Thread-safe.
    static std::optional<qnl::platform::PlatformString> getSystemSerial();
};
