#pragma once

// Facts about the system the host runs on, as static queries of one group.
//
// Every query needs no set-up and may be called from any thread at any time; none reports
// an error to its caller. Wide results hold 32-bit code units.

#include "QnlExport.h"

#include <cstdint>
#include <string>

namespace Quenlar {

class QNL_EXPORT SystemInfo {
public:
    SystemInfo() = delete;

    // --- Time and time zone ---------------------------------------------------------

    // Local date and time with milliseconds, no zone designator: "2024-03-07T09:05:02.045".
    static std::wstring getDateTime();
    // getDateTime() followed by the sign and hours and minutes of the correction from local
    // time to UTC, the reverse of the ISO 8601 sign: UTC+2 => "...-0200", UTC-5 => "...+0500",
    // UTC => "...-0000".
    static std::wstring getDateTimeTZ();
    // The local zone's current offset from UTC in minutes, east positive, truncated
    // towards zero: UTC+5:30 => 330, UTC-5 => -300.
    static int32_t getCurrentTZBias();
    // The local zone's identifier name, e.g. "Europe/Berlin", one byte per code unit.
    static std::wstring getDisplayTimezone();
    // Milliseconds since 1970-01-01T00:00:00 UTC.
    static int64_t getCurrentTimestamp();
    // Sets bootTime to the boot instant in milliseconds since 1970-01-01 UTC; answers true.
    static bool getLastBootUpTime(long long& bootTime);
    // The time format the suite displays: "hh:mm:sstt".
    static std::wstring getTimeFormat();

    // --- Locale ---------------------------------------------------------------------

    // The user's locale reduced to one of the suite's supported codes ("en-US", "de-DE",
    // ...); empty when none fits.
    static std::wstring getLocale();
    // The Windows locale code of the current locale (en_GB => 0x0809); 0 when none is known.
    static uint32_t getLocaleID();

    // --- Operating system and platform ----------------------------------------------

    // Sets the operating system's name and version; answers true.
    static bool getOSInfo(std::wstring& name, std::wstring& version);
    // 3 on a 64-bit x86 CPU, 2 otherwise.
    static int getOSArch();
    // This platform's code: 1.
    static int getPlatform();
    // This platform's installer type: 3.
    static int getInstallerType();
    // Not available on this platform: logs a warning and answers false.
    static bool getUACEnabled();
    // Not available on this platform: logs a warning and sets version to defaultVersion.
    static void getWmiProviderVersion(std::string& version, std::string defaultVersion);
    // True exactly for "so" (no dot, case-sensitive).
    static bool isLibraryExtension(const std::string& extension);
    // True exactly for the empty extension.
    static bool isExecutableExtension(const std::string& extension);

    // --- Bluetooth ------------------------------------------------------------------

    // Whether the Bluetooth radio is powered on, as the monitor created at load last heard.
    // Its state arrives on the main queue (MacPlatformMainQueue.h): a host that never
    // drains it, and every host before its first drain, sees false. Any thread.
    static bool getBluetoothEnabled();

    // --- Host versions --------------------------------------------------------------

    // Sets version to defaultVersion, then to FileInfo::getFileVersion of the host path
    // (PathUtils::getVarnickHostPath) with the same default.
    static void getVarnickVersion(std::string& version, std::string defaultVersion);
    // Sets version to defaultVersion, then to the host bundle's "QNLDisplayVersion" when it
    // has a non-empty one. Internal to the library.
    __attribute__((visibility("hidden"))) static void getVarnickDisplayVersion(std::string& version,
                                                                               std::string defaultVersion);
};

} // namespace Quenlar
