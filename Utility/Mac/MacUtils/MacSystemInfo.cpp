/*
 * Answers questions about the clock, the language and the system by asking the platform layer and
 * turning its replies into wide strings or plain numbers. The time answers build on one another:
 * the text with a zone suffix extends the plain date text, and the boot time is the current
 * timestamp less the uptime. The locale answer joins a language and a region and then reduces them
 * to one code of a constant table. Questions that have no counterpart here get fixed values, in
 * two cases with a logged warning. Nothing is kept between calls except constants and the clock's
 * tick ratio.
 */
#include "SystemInfo.h"

#include "Converter.h"
#include "InternalMacSystemInfo.h"
#include "LogWriter.h"
#include "MacHelperUtils.h"
#include "QnlInitOrder.h"

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/OsInfo.h"
#include "platform/SystemControl.h"
#include "platform/TimeZone.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

using qnl::platform::PlatformString;

namespace {

// The result is dereferenced without a check, so the argument must be text that fromCString
// accepts, such as the ASCII literals below.
PlatformString platformText(const char* text)
{
    return *PlatformString::fromCString(text);
}

// The supported locale codes. The order decides the prefix match of mapLocale ("en-US"
// before "en-GB", "es-ES" before "es-MX", "zh-CN" before "zh-TW"). Built at load, before the
// rest of the library's statics (see QnlExport.h), and never changed.
const std::vector<PlatformString> kVarnickLocales QNL_INIT_ORDER(QNL_INIT_SYSTEMINFO) = {
    platformText("en-US"), platformText("da-DK"), platformText("en-GB"), platformText("de-DE"),
    platformText("es-ES"), platformText("es-MX"), platformText("fr-FR"), platformText("it-IT"),
    platformText("ja-JP"), platformText("ko-KR"), platformText("nn-NO"), platformText("pt-BR"),
    platformText("ru-RU"), platformText("sv-SE"), platformText("zh-CN"), platformText("zh-TW"),
};

} // namespace

// Two passes: an exact match over the whole table comes first, so "es-MX" stays "es-MX" although
// "es-ES" stands before it. Otherwise the first code with the same two leading characters wins:
// "fr-CA" gives "fr-FR" and "es-AR" gives "es-ES". No locale, or a language outside the table,
// gives an empty result.
std::optional<PlatformString> QnlMacSystemInfo::mapLocale(const std::optional<PlatformString>& locale)
{
    if (!locale)
        return std::nullopt;
    for (const PlatformString& code : kVarnickLocales) {
        if (code == *locale)
            return locale;
    }
    const std::u32string& text = locale->codePoints();
    if (text.size() < 2)
        return std::nullopt;
    for (const PlatformString& code : kVarnickLocales) {
        if (code.codePoints().compare(0, 2, text, 0, 2) == 0)
            return code;
    }
    return std::nullopt;
}

namespace Quenlar {

std::wstring SystemInfo::getDateTime()
{
    const qnl::platform::WallTime now = qnl::platform::clock().now();
    // From the integer nanoseconds: a fraction of 0.9996 s gives 999, and 7 ms after the
    // second gives exactly 7 (a double of today's seconds since 1970 cannot hold .007).
    const int milliseconds = static_cast<int>(now.nanoseconds / 1000000u);
    // If the conversion to local time fails, a default LocalTime is printed instead; the
    // milliseconds still come from the clock.
    const qnl::platform::LocalTime local = qnl::platform::localTime(now).value_or(qnl::platform::LocalTime{});
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%i-%02i-%02iT%02i:%02i:%02i.%03i", local.year, local.month, local.day,
                  local.hour, local.minute, local.second, milliseconds);
    return buffer;
}

std::wstring SystemInfo::getDateTimeTZ()
{
    std::wstring text = getDateTime();
    const int32_t bias = getCurrentTZBias();
    const int magnitude = std::abs(bias);
    // Split from the magnitude so that neither part is negative: a bias of -210 gives 3 hours and
    // 30 minutes and prints "+0330", while 330 prints "-0530". A bias of 0 prints "-0000".
    const int hours = magnitude / 60;
    const unsigned minutes = static_cast<unsigned>(magnitude % 60);
    // The sign of the correction from local time to UTC: west of UTC adds.
    const int sign = bias < 0 ? '+' : '-';
    wchar_t buffer[16];
    std::swprintf(buffer, 16, L"%c%02.2i%02.2u", sign, hours, minutes);
    text += buffer;
    return text;
}

int32_t SystemInfo::getCurrentTZBias()
{
    const qnl::platform::LocalTime local =
        qnl::platform::localTime(qnl::platform::clock().now()).value_or(qnl::platform::LocalTime{});
    // Whole minutes: an offset of -18000 seconds gives -300.
    return static_cast<int32_t>(local.offsetSeconds / 60);
}

std::wstring SystemInfo::getDisplayTimezone()
{
    return Converter::ConvertToWString(qnl::platform::zoneName(qnl::platform::clock().now()));
}

int64_t SystemInfo::getCurrentTimestamp()
{
    using namespace boost::posix_time;
    static const ptime kEpoch(boost::gregorian::date(1970, 1, 1));
    // Milliseconds since 1970 in UTC, as getLastBootUpTime needs for its subtraction.
    return (microsec_clock::universal_time() - kEpoch).total_microseconds() / 1000;
}

bool SystemInfo::getLastBootUpTime(long long& bootTime)
{
    // Read once; concurrent first calls all wait for the one that fills it.
    static const qnl::platform::TimeBase s_timebase_info = qnl::platform::clock().timeBase();
    const uint64_t ticks = qnl::platform::clock().absoluteTime();
    uint64_t uptime = 0;
    if (s_timebase_info.denominator != 0) {
        // Multiplied before dividing, to keep the fraction of the tick ratio: with 125/3, 24000000
        // ticks give 3000000000 / 3000000 = 1000 ms, where 125/3 taken first would be cut to 41.
        // With a denominator of 0 the uptime stays 0 and the boot time equals the present.
        uptime = ticks * s_timebase_info.numerator /
                 (static_cast<uint64_t>(s_timebase_info.denominator) * 1000000ULL);
    }
    bootTime = static_cast<long long>(getCurrentTimestamp()) - static_cast<long long>(uptime);
    return true;
}

std::wstring SystemInfo::getTimeFormat()
{
    std::wstring format;
    MacHelperUtils::ConvertNSStringToWString(PlatformString::fromCString("hh:mm:sstt"), format);
    return format;
}

std::wstring SystemInfo::getLocale()
{
    const std::vector<std::string> preferred = qnl::platform::preferredLanguages();
    const qnl::platform::LocaleInfo current = qnl::platform::currentLocale();
    // A preferred language is used as given, region and all: "en-GB" with region GB
    // composes "en-GB-GB".
    const std::string composed = (preferred.empty() ? current.language : preferred.front()) + "-" + current.region;
    std::wstring result;
    MacHelperUtils::ConvertNSStringToWString(QnlMacSystemInfo::mapLocale(PlatformString::fromUTF8(composed)),
                                             result);
    return result;
}

uint32_t SystemInfo::getLocaleID()
{
    // Taken from the current locale alone; the preferred languages and the table used by getLocale
    // play no part, so the two answers can name different languages.
    return qnl::platform::windowsLocaleCode(qnl::platform::currentLocale().identifier);
}

bool SystemInfo::getOSInfo(std::wstring& name, std::wstring& version)
{
    name = Converter::ConvertToWString(qnl::platform::osName());
    version = Converter::ConvertToWString(qnl::platform::osVersion());
    return true;
}

int SystemInfo::getOSArch()
{
    const std::optional<int32_t> cpuType = qnl::platform::systemControlInt32("hw.cputype");
    // A failed read of the processor type gives 2, the same as a type other than x86-64.
    return cpuType && *cpuType == qnl::platform::kCpuTypeX86_64 ? 3 : 2;
}

int SystemInfo::getPlatform()
{
    return 1;
}

int SystemInfo::getInstallerType()
{
    return 3;
}

bool SystemInfo::getUACEnabled()
{
    LogWriter_warn("SystemInfo::getUACEnabled: NOT IMPLEMENTED FOR MAC", "getUACEnabled", "<>");
    return false;
}

void SystemInfo::getWmiProviderVersion(std::string& version, std::string defaultVersion)
{
    LogWriter_warn("SystemInfo::getWmiProviderVersion: NOT IMPLEMENTED FOR MAC", "getWmiProviderVersion", "<>");
    version = std::move(defaultVersion);
}

bool SystemInfo::isLibraryExtension(const std::string& extension)
{
    // An exact comparison without the dot: ".so" and "SO" both give false.
    return extension == "so";
}

bool SystemInfo::isExecutableExtension(const std::string& extension)
{
    return extension.empty();
}

} // namespace Quenlar
