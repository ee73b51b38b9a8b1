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

    // --- Time and time zone (MacSystemInfo.cpp) -------------------------------------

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

    // --- Locale (MacSystemInfo.cpp) -------------------------------------------------

    // The user's locale reduced to one of the suite's supported codes ("en-US", "de-DE",
    // ...); empty when none fits.
    static std::wstring getLocale();
    // The Windows locale code of the current locale (en_GB => 0x0809); 0 when none is known.
    static uint32_t getLocaleID();

    // --- Operating system and platform (MacSystemInfo.cpp) --------------------------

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

    // --- Machine, network, user and audio (MacSystemInfoMachine.cpp) -------------------
    // Unless a query says otherwise, one that answers false leaves its outputs as they were.

    // The current user's login name.
    static bool getCurrentUserId(std::wstring& userId);
    // Same as getCurrentUserId.
    static bool getUserSAMName(std::wstring& userName);
    // The DNS domain the machine's network configuration names ("corp.example.com").
    static bool getUserDomainName(std::wstring& domainName);
    // Same as getUserDomainName.
    static bool getDomainName(std::wstring& domainName);
    // The CPU brand shortened to its maker and family words ("Intel Core i7"), one byte per
    // code unit; false when it cannot be read or nothing of it is left.
    static bool getProcessorInfo(std::wstring& processor);
    // The machine's model and its machine type ("x86_64"), one byte per code unit; an output
    // whose fact cannot be read or is empty keeps its value. Always true.
    static bool getComputerSystemInfo(std::wstring& model, std::wstring& machine);
    // The name the machine shows to people.
    static bool getComputerName(std::wstring& computerName);
    // The IPv4 address of the first of the interfaces "en0" .. "en4" that has one, in dotted
    // decimal form ("192.168.1.20").
    static bool getIpAddress(std::wstring& ipAddress);
    // True when the wireless interface has an IPv4 address.
    static bool getWirelessConnected();
    // True when the current user is a member of the administrators' group.
    static bool isUserAdmin();
    // The manufacturer of the first built-in audio device, one byte per code unit; "Apple Inc."
    // when there is none or its manufacturer cannot be told in ASCII. Always true.
    static bool getSoundCardInfo(std::wstring& manufacturer);
    // The names of the default output and input devices, each UTF-8 byte one code unit
    // (sign-extended, as Converter::ConvertToWString does). False when a name cannot be read:
    // when that is the input's, the output name has already been set.
    static bool getDefaultAudioDevices(std::wstring& outputDevice, std::wstring& inputDevice);

    // --- Bluetooth (QnlMacBluetoothManager.cpp) -------------------------------------

    // Whether the Bluetooth radio is powered on, as the monitor created at load last heard.
    // Its state arrives on the main queue (MacPlatformMainQueue.h): a host that never
    // drains it, and every host before its first drain, sees false. Any thread.
    static bool getBluetoothEnabled();

    // --- Host versions (MacFileInfo.cpp) --------------------------------------------

    // Sets version to defaultVersion, then to FileInfo::getFileVersion of the host path
    // (PathUtils::getVarnickHostPath) with the same default.
    static void getVarnickVersion(std::string& version, std::string defaultVersion);

    // --- System and client identifiers (MacSystemInfoIdentifiers.cpp) --------------
    // Both are 32-bit hashes written as decimal digits (1 to 10 wide units). The system id
    // comes from the machine's serial number and is kept in the settings store under
    // "SystemId"; the client id hashes a caller's text, a user name and the system id, so
    // each user of each machine has their own. Nothing is kept in memory; any thread may
    // call. The `flag` arguments are accepted for the interface's sake and change nothing.

    // Sets output to the stored system id, else (output empty on entry) generates one and
    // stores it, unless "SystemEnabled" holds exactly "false". A non-empty output on entry
    // is kept as it is when nothing is stored; output stays empty when generation is
    // disabled or storing fails (logged as an error).
    static void getSystemId(std::wstring& output);
    // The client id for the current user, with the stored (or newly made) system id.
    // Output is left untouched, and an error logged, when there is no system id.
    static void getClientId(std::wstring& output, std::wstring text, bool flag);
};

// Direction of a default audio device.
enum AudioMixerRoute {
    AudioMixerRoute_Input = 0,
    AudioMixerRoute_Output = 1,
};

// The default output device's id for AudioMixerRoute_Output, the default input device's for
// any other value; 0 when there is no such device.
QNL_EXPORT uint32_t getDefaultDevice(AudioMixerRoute route);

} // namespace Quenlar
