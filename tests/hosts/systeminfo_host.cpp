// Prints the answers of the time, locale and platform queries, one "key=value" line each,
// for tests that run it with their own TZ, LANG, LANGUAGE...

#include "Converter.h"
#include "SystemInfo.h"

#include <iostream>

using Quenlar::SystemInfo;

int main()
{
    const auto narrow = [](const std::wstring& text) { return Converter::ConvertToString(text); };
    std::wstring osName;
    std::wstring osVersion;
    SystemInfo::getOSInfo(osName, osVersion);
    long long bootTime = 0;
    SystemInfo::getLastBootUpTime(bootTime);

    std::cout << "timestamp=" << SystemInfo::getCurrentTimestamp() << "\n"
              << "dateTime=" << narrow(SystemInfo::getDateTime()) << "\n"
              << "dateTimeTZ=" << narrow(SystemInfo::getDateTimeTZ()) << "\n"
              << "bias=" << SystemInfo::getCurrentTZBias() << "\n"
              << "zone=" << narrow(SystemInfo::getDisplayTimezone()) << "\n"
              << "locale=" << narrow(SystemInfo::getLocale()) << "\n"
              << "localeID=" << SystemInfo::getLocaleID() << "\n"
              << "osName=" << narrow(osName) << "\n"
              << "osVersion=" << narrow(osVersion) << "\n"
              << "osArch=" << SystemInfo::getOSArch() << "\n"
              << "timeFormat=" << narrow(SystemInfo::getTimeFormat()) << "\n"
              << "bootTime=" << bootTime << "\n";
    return 0;
}
