/*
 * Checks date and time texts, time zones, locale codes, operating system facts, timestamps and
 * boot time. In-process cases place a fake clock, a fake kernel, an environment or a file root in
 * ScopedOverrides and then call SystemInfo. Zone and locale cases also start the systeminfo_host
 * program, because a process takes its zone from the environment it was started with, and read the
 * name=value lines it prints. Tables supply the inputs and expected answers for the parameterised
 * tests, and the time base case needs a fresh process because the first value read is kept.
 */
#include "SystemInfo.h"

#include "Converter.h"
#include "InternalMacSystemInfo.h"
#include "LogWriter.h"
#include "Fakes.h"
#include "TestUtils.h"

#include "platform/Clock.h"
#include "platform/Kernel.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

using Quenlar::SystemInfo;
using qnl::platform::PlatformString;

using qnl::test::FakeKernel;

namespace {

std::string narrow(const std::wstring& text)
{
    return Converter::ConvertToString(text);
}

// A clock that stands still where the test puts it.
class FixedClock final : public qnl::platform::Clock {
public:
    // Whole seconds since 1970 and the nanoseconds within that second.
    qnl::platform::WallTime wall;
    uint64_t ticks = 0;
    // Numerator and denominator of the nanoseconds per tick; {1, 1} makes a tick one nanosecond.
    qnl::platform::TimeBase base{1, 1};

    qnl::platform::WallTime now() const override { return wall; }
    uint64_t absoluteTime() const override { return ticks; }
    qnl::platform::TimeBase timeBase() const override { return base; }
};

// Gives this (single-threaded) test process a zone of its own for the test's duration.
class ScopedTz {
public:
    // The old value is saved before it is overwritten. tzset then makes the C library take up the
    // new TZ, since local time conversion works from the zone it has already loaded.
    explicit ScopedTz(const std::string& tz)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", tz.c_str(), 1);
        ::tzset();
    }
    // Puts the variable back and loads the zone again, so that later tests do not run in this
    // test's zone.
    ~ScopedTz()
    {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    // Empty when TZ was not set at all, which differs from TZ being set to an empty text: the
    // first means the machine's own zone, the second UTC.
    std::optional<std::string> m_old;
};

// ---------------------------------------------------------------------------------------
// Date-time texts at fixed instants, each case in a zone of its own. POSIX TZ rules need no
// zone files: "EST5" is 5 hours west of UTC, "IST-5:30" 5:30 east.

struct DateTimeCase {
    const char* name;
    const char* tz;
    int64_t seconds;
    uint32_t nanoseconds;
    const char* dateTime;
    // Minutes to add to UTC to get local time, so positive east of Greenwich. The suffix carries
    // the opposite sign: a bias of -300 goes with "+0500".
    int32_t bias;
    const char* suffix;
};

void PrintTo(const DateTimeCase& c, std::ostream* os)
{
    *os << c.name;
}


class SystemInfoDateTime : public ::testing::TestWithParam<DateTimeCase> {};

TEST_P(SystemInfoDateTime, FormatsLocalTimeAndZoneSuffix)
{
    const DateTimeCase& c = GetParam();
    ScopedTz tz(c.tz);
    // Declared before the overrides, which hold only its address, so the clock is still alive when
    // they are destroyed.
    FixedClock clock;
    clock.wall = {c.seconds, c.nanoseconds};
    qnl::test::ScopedOverrides overrides;
    overrides->clock = &clock;

    // In the case "UtcMinus3h30", 00:05 UTC minus 210 minutes is 20:35 on the day before, with the
    // bias -210 and the suffix "+0330". Fractions are cut and not rounded: 999600000 ns gives
    // ".999".
    EXPECT_EQ(c.dateTime, narrow(SystemInfo::getDateTime()));
    // The bias belongs to the fixed instant, not to the zone alone: with the same rule it is 60
    // one second before the spring change and 120 at the change.
    EXPECT_EQ(c.bias, SystemInfo::getCurrentTZBias());
    EXPECT_EQ(std::string(c.dateTime) + c.suffix, narrow(SystemInfo::getDateTimeTZ()));
}

// 2024-02-01T00:05:00Z = 1706745900, 2024-01-15T13:30:00Z = 1705325400,
// 2024-07-01T10:00:00Z = 1719828000, 2024-03-31T01:00:00Z = 1711846800 (the European spring
// change), 2024-10-27T01:00:00Z = 1729990800 (the autumn change).
const DateTimeCase kDateTimeCases[] = {
    {"Utc", "UTC0", 1706745900, 7000000, "2024-02-01T00:05:00.007", 0, "-0000"},
    {"UtcFractionTruncates", "UTC0", 1706745900, 999600000, "2024-02-01T00:05:00.999", 0, "-0000"},
    {"Epoch", "UTC0", 0, 0, "1970-01-01T00:00:00.000", 0, "-0000"},
    {"UtcMinus5", "EST5", 1705325400, 250000000, "2024-01-15T08:30:00.250", -300, "+0500"},
    {"UtcMinus5PreviousDay", "EST5", 1706745900, 0, "2024-01-31T19:05:00.000", -300, "+0500"},
    {"UtcPlus1", "CET-1", 1706745900, 45000000, "2024-02-01T01:05:00.045", 60, "-0100"},
    {"UtcPlus2", "EET-2", 1719828000, 0, "2024-07-01T12:00:00.000", 120, "-0200"},
    {"UtcPlus5h30", "IST-5:30", 1706745900, 0, "2024-02-01T05:35:00.000", 330, "-0530"},
    {"UtcPlus5h45", "NPT-5:45", 1706745900, 0, "2024-02-01T05:50:00.000", 345, "-0545"},
    {"UtcMinus3h30", "NST3:30", 1706745900, 0, "2024-01-31T20:35:00.000", -210, "+0330"},
    {"UtcPlus14", "LINT-14", 1706745900, 0, "2024-02-01T14:05:00.000", 840, "-1400"},
    {"UtcMinus12", "AOE12", 1706745900, 0, "2024-01-31T12:05:00.000", -720, "+1200"},
    // Offsets of whole seconds truncate towards zero, not downwards.
    {"Minus30SecondsIsZero", "XXX0:00:30", 1706745900, 0, "2024-02-01T00:04:30.000", 0, "-0000"},
    {"Minus90SecondsIsMinusOne", "XXX0:01:30", 1706745900, 0, "2024-02-01T00:03:30.000", -1, "+0001"},
    {"Plus90SecondsIsOne", "XXX-0:01:30", 1706745900, 0, "2024-02-01T00:06:30.000", 1, "-0001"},
    // Daylight-saving changes: the last instant before and the first after.
    {"SpringBeforeChange", "CET-1CEST,M3.5.0,M10.5.0/3", 1711846799, 999000000, "2024-03-31T01:59:59.999",
     60, "-0100"},
    {"SpringAfterChange", "CET-1CEST,M3.5.0,M10.5.0/3", 1711846800, 0, "2024-03-31T03:00:00.000", 120,
     "-0200"},
    {"AutumnBeforeChange", "CET-1CEST,M3.5.0,M10.5.0/3", 1729990799, 0, "2024-10-27T02:59:59.000", 120,
     "-0200"},
    {"AutumnAfterChange", "CET-1CEST,M3.5.0,M10.5.0/3", 1729990800, 0, "2024-10-27T02:00:00.000", 60,
     "-0100"},
    {"SouthernSummer", "AEST-10AEDT,M10.1.0,M4.1.0/3", 1706745900, 0, "2024-02-01T11:05:00.000", 660,
     "-1100"},
};

// The case name becomes the test's name, so it must be unique in the table and free of
// punctuation.
INSTANTIATE_TEST_SUITE_P(Zones, SystemInfoDateTime, ::testing::ValuesIn(kDateTimeCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SystemInfoDateTimeZoneFiles, NamedZoneAcrossDaylightSavingChange)
{
    if (!qnl::test::exists("/usr/share/zoneinfo/Europe/Berlin"))
        GTEST_SKIP() << "no zone files on this machine";
    ScopedTz tz("Europe/Berlin");
    FixedClock clock;
    qnl::test::ScopedOverrides overrides;
    overrides->clock = &clock;
    // The two instants are one second apart, yet local time goes from 01:59:59 to 03:00:00 because
    // the bias grows from 60 to 120 minutes.
    clock.wall = {1711846799, 0};
    EXPECT_EQ("2024-03-31T01:59:59.000-0100", narrow(SystemInfo::getDateTimeTZ()));
    clock.wall = {1711846800, 0};
    EXPECT_EQ("2024-03-31T03:00:00.000-0200", narrow(SystemInfo::getDateTimeTZ()));
    EXPECT_EQ("Europe/Berlin", narrow(SystemInfo::getDisplayTimezone()));
}

// ---------------------------------------------------------------------------------------
// The same queries in child processes that get their zone from their own environment.

struct HostAnswers {
    std::map<std::string, std::string> values;
    // at() throws for a name the host did not print, so a missing answer ends the test instead of
    // passing as an empty text.
    const std::string& operator[](const std::string& key) const { return values.at(key); }
};

// An entry without a value removes that variable from the child's environment; an empty text sets
// it to empty.
HostAnswers runHost(const std::map<std::string, std::optional<std::string>>& environment)
{
    const qnl::test::ProcessResult result =
        qnl::test::runProcess({qnl::test::hostProgram("systeminfo_host")}, environment);
    EXPECT_EQ(0, result.exitCode) << result.output;
    HostAnswers answers;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            answers.values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return answers;
}

// "2024-03-07T09:05:02.045" read as if it were UTC, in seconds since 1970.
std::optional<int64_t> secondsOf(const std::string& dateTime)
{
    // Zeroed first because sscanf fills only the date and time fields, and the others, such as the
    // daylight-saving flag, would otherwise hold leftovers.
    std::tm fields{};
    int milliseconds = 0;
    // All seven fields must be read, so a text without milliseconds gives no result. The
    // milliseconds are checked for presence but do not enter the returned seconds.
    if (std::sscanf(dateTime.c_str(), "%d-%d-%dT%d:%d:%d.%d", &fields.tm_year, &fields.tm_mon,
                    &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &milliseconds) != 7)
        return std::nullopt;
    // tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. timegm then reads
    // the fields as UTC, whatever zone this process has.
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&fields));
}

struct ZoneCase {
    const char* name;
    const char* tz;
    std::optional<int32_t> bias; // none where it depends on the date
    const char* zoneName;
};

void PrintTo(const ZoneCase& c, std::ostream* os)
{
    *os << c.name;
}


class SystemInfoProcessZone : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(SystemInfoProcessZone, AnswersFollowTheProcessZone)
{
    const ZoneCase& c = GetParam();
    const HostAnswers answers = runHost({{"TZ", std::string(c.tz)}});

    // stoi throws on a text that is not a number, which fails the test as well.
    const int32_t bias = std::stoi(answers["bias"]);
    // Where daylight saving applies the expected bias depends on today's date, so only the
    // comparisons below check it.
    if (c.bias) {
        EXPECT_EQ(*c.bias, bias);
    }
    EXPECT_EQ(c.zoneName, answers["zone"]);

    // The local text is the UTC time shifted by the bias.
    const std::optional<int64_t> local = secondsOf(answers["dateTime"]);
    ASSERT_TRUE(local) << answers["dateTime"];
    const int64_t utc = std::stoll(answers["timestamp"]) / 1000;
    // With a bias of 330 the local text must lie 19800 seconds ahead of UTC. Both sides drop their
    // milliseconds and the two readings may fall into different seconds, hence the tolerance.
    EXPECT_NEAR(static_cast<double>(utc + bias * 60), static_cast<double>(*local), 2.0);

    const int magnitude = std::abs(bias);
    char suffix[32];
    // A bias of -210 has the magnitude 210, and 210 / 60 = 3 with the remainder 30 gives "+0330".
    // Zero takes the minus sign, so UTC is written "-0000".
    std::snprintf(suffix, sizeof suffix, "%c%02d%02d", bias < 0 ? '+' : '-', magnitude / 60, magnitude % 60);
    const std::string& withZone = answers["dateTimeTZ"];
    // 23 characters of date and time, such as "2024-02-01T00:05:00.007", and 5 of suffix. The
    // exact length has to hold before the text is cut at 23.
    ASSERT_EQ(28u, withZone.size()) << withZone;
    EXPECT_EQ(suffix, withZone.substr(23));
}

// A usable rule string serves as its own zone name; an empty one, a missing zone and an
// abbreviation without an offset all answer "UTC" with the bias 0.
const ZoneCase kZoneCases[] = {
    {"Utc", "UTC", 0, "UTC"},
    {"UtcMinus5", "EST5", -300, "EST5"},
    {"UtcPlus1", "CET-1", 60, "CET-1"},
    {"UtcPlus5h30", "XXX-5:30", 330, "XXX-5:30"},
    {"UtcPlus5h45", "NPT-5:45", 345, "NPT-5:45"},
    {"UtcMinus3h30", "NST3:30", -210, "NST3:30"},
    {"DaylightSaving", "CET-1CEST,M3.5.0,M10.5.0/3", std::nullopt, "CET-1CEST,M3.5.0,M10.5.0/3"},
    {"EmptyMeansUtc", "", 0, "UTC"},
    // The clock falls back to UTC for a zone that does not exist, and so does the name.
    {"MissingZoneMeansUtc", "Europe/Nowhere", 0, "UTC"},
    {"AbbreviationWithoutOffsetMeansUtc", "JST", 0, "UTC"},
};

INSTANTIATE_TEST_SUITE_P(Zones, SystemInfoProcessZone, ::testing::ValuesIn(kZoneCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SystemInfoProcess, ZoneFileNameAndFixedTexts)
{
    // Without the zone file TZ is removed and the host runs in the machine's own zone. Its name
    // and bias are then unknown here, so they are checked only when TZ was set.
    std::map<std::string, std::optional<std::string>> environment{{"TZ", std::nullopt}};
    if (qnl::test::exists("/usr/share/zoneinfo/Asia/Kolkata"))
        environment["TZ"] = ":Asia/Kolkata";
    const HostAnswers answers = runHost(environment);
    if (environment["TZ"]) {
        // The leading colon of the TZ value is not part of the reported name.
        EXPECT_EQ("Asia/Kolkata", answers["zone"]);
        EXPECT_EQ("330", answers["bias"]);
    }
    if (qnl::test::exists("/usr/share/zoneinfo/Asia/Kathmandu")) {
        // A name that wanders through the folder is the zone's own name, on its clock.
        const HostAnswers wandering = runHost({{"TZ", std::string("Europe/../Asia/./Kathmandu")}});
        EXPECT_EQ("Asia/Kathmandu", wandering["zone"]);
        EXPECT_EQ("345", wandering["bias"]);
    }
    EXPECT_EQ("hh:mm:sstt", answers["timeFormat"]);
    EXPECT_FALSE(answers["osName"].empty());
    EXPECT_FALSE(answers["osVersion"].empty());
}

TEST(SystemInfoProcess, LocaleFromTheProcessEnvironment)
{
    // The variables with a higher rank than LANG are removed, since otherwise the settings of
    // whoever runs the tests could decide the answer.
    const std::optional<std::string> unset;
    HostAnswers answers = runHost({{"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANGUAGE", unset},
                                   {"LANG", std::string("en_AU.UTF-8")}});
    EXPECT_EQ("en-US", answers["locale"]);
    // The ID keeps the region that the text loses: en_AU has no entry of its own and becomes
    // "en-US", while 0x0C09 still stands for Australian English.
    EXPECT_EQ(std::to_string(0x0C09), answers["localeID"]);

    answers = runHost({{"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANGUAGE", std::string("en_GB")},
                       {"LANG", std::string("en_GB.UTF-8")}});
    EXPECT_EQ("en-US", answers["locale"]); // "en-GB-GB"
    EXPECT_EQ(std::to_string(0x0809), answers["localeID"]);
}

// ---------------------------------------------------------------------------------------
// Locale reduction, with the environment given through the seam.

struct LocaleCase {
    const char* name;
    // Holds every variable the queries should see; an empty map is a process with no locale
    // settings.
    std::map<std::string, std::string> environment;
    const char* locale;
    uint32_t localeId;
};

void PrintTo(const LocaleCase& c, std::ostream* os)
{
    *os << c.name;
}


// The environment is replaced through the overrides, so the process's own variables are neither
// changed nor restored.
class SystemInfoLocale : public ::testing::TestWithParam<LocaleCase> {
protected:
    qnl::test::ScopedOverrides overrides;
};

TEST_P(SystemInfoLocale, ReducesToSupportedCode)
{
    const LocaleCase& c = GetParam();
    overrides->environment = c.environment;
    EXPECT_EQ(c.locale, narrow(SystemInfo::getLocale()));
    EXPECT_EQ(c.localeId, SystemInfo::getLocaleID());
}

// Text and ID follow different variables. The preferred language comes first from LANGUAGE, while
// the ID goes by LC_ALL, LC_MESSAGES and LANG: with LANGUAGE "ru_RU:en_US" and LANG "en_US.UTF-8"
// the text is "ru-RU" and the ID 0x0409, American English. A region in LANG is appended even to a
// language that already has one, so "en_GB" becomes "en-GB-GB", misses the exact entry and falls
// to "en-US".
const LocaleCase kLocaleCases[] = {
    {"EnGb", {{"LANG", "en_GB.UTF-8"}}, "en-GB", 0x0809},
    {"EnAuByPrefix", {{"LANG", "en_AU.UTF-8"}}, "en-US", 0x0C09},
    {"PreferredWithRegionDoublesIt", {{"LANGUAGE", "en_GB"}, {"LANG", "en_GB.UTF-8"}}, "en-US", 0x0809},
    {"PtPt", {{"LANG", "pt_PT.UTF-8"}}, "pt-BR", 0x0816},
    {"ZhHantTw", {{"LANGUAGE", "zh-Hant-TW"}, {"LANG", "zh_TW.UTF-8"}}, "zh-CN", 0x0404},
    {"ZhTwExact", {{"LANG", "zh_TW.UTF-8"}}, "zh-TW", 0x0404},
    {"ZhHkByPrefix", {{"LANG", "zh_HK.UTF-8"}}, "zh-CN", 0x0C04},
    {"NorwegianBokmalUnsupported", {{"LANG", "nb_NO.UTF-8"}}, "", 0x0414},
    {"NorwegianNynorsk", {{"LANG", "nn_NO.UTF-8"}}, "nn-NO", 0x0814},
    {"FrCa", {{"LANG", "fr_CA.UTF-8"}}, "fr-FR", 0x0C0C},
    {"DeAtPreferred", {{"LANGUAGE", "de_AT"}, {"LANG", "de_AT.UTF-8"}}, "de-DE", 0x0C07},
    {"JaJp", {{"LANG", "ja_JP.UTF-8"}}, "ja-JP", 0x0411},
    {"EsMxExactBeforePrefix", {{"LANG", "es_MX.UTF-8"}}, "es-MX", 0x080A},
    {"EsArFirstByTableOrder", {{"LANG", "es_AR.UTF-8"}}, "es-ES", 0x2C0A},
    {"LanguageWithoutRegion", {{"LANG", "en"}}, "en-US", 0x0009},
    {"ModifierStripped", {{"LANG", "de_DE.ISO-8859-15@euro"}}, "de-DE", 0x0407},
    {"LcAllFirst", {{"LC_ALL", "sv_SE.UTF-8"}, {"LC_MESSAGES", "ko_KR.UTF-8"}, {"LANG", "en_US.UTF-8"}},
     "sv-SE", 0x041D},
    {"LcMessagesBeforeLang", {{"LC_MESSAGES", "ko_KR.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "ko-KR", 0x0412},
    {"EmptyLcAllIgnored", {{"LC_ALL", ""}, {"LANG", "it_IT.UTF-8"}}, "it-IT", 0x0410},
    {"FirstPreferredLanguageOnly", {{"LANGUAGE", "ru_RU:en_US"}, {"LANG", "en_US.UTF-8"}}, "ru-RU", 0x0409},
    {"CLocale", {{"LANG", "C.UTF-8"}}, "", 0},
    {"NothingSet", {}, "", 0},
    {"PreferredLanguageInCLocale", {{"LANGUAGE", "nn_NO:en"}, {"LANG", "C"}}, "nn-NO", 0},
};

INSTANTIATE_TEST_SUITE_P(Environments, SystemInfoLocale, ::testing::ValuesIn(kLocaleCases),
                         [](const auto& p) { return std::string(p.param.name); });

// No text stands for an absent input, which is kept apart from an empty one; no answer means that
// nothing in the supported list matched.
struct MapCase {
    const char* name;
    std::optional<std::string> text;
    std::optional<std::string> answer;
};

void PrintTo(const MapCase& c, std::ostream* os)
{
    *os << c.name;
}


class SystemInfoMapLocale : public ::testing::TestWithParam<MapCase> {};

TEST_P(SystemInfoMapLocale, ExactThenTwoCharacterPrefix)
{
    const MapCase& c = GetParam();
    std::optional<PlatformString> text;
    if (c.text)
        text = PlatformString::fromUTF8(*c.text);
    const std::optional<PlatformString> answer = QnlMacSystemInfo::mapLocale(text);
    // Presence is compared first and stops the test on a difference, so the dereferences below
    // have a value on both sides.
    ASSERT_EQ(c.answer.has_value(), answer.has_value());
    if (answer) {
        EXPECT_EQ(*c.answer, answer->utf8());
    }
}

// "en-AU" has no exact entry, so its first two characters pick the first entry that starts with
// "en", which is "en-US". The order of the list therefore matters: "zh" gives "zh-CN" although
// "zh-TW" is supported too. Texts shorter than two characters match nothing, and upper case is not
// folded.
const MapCase kMapCases[] = {
    {"Exact", "en-GB", "en-GB"},
    {"ExactLaterEntry", "zh-TW", "zh-TW"},
    {"Prefix", "en-AU", "en-US"},
    {"PrefixOfLongerText", "en-GB-GB", "en-US"},
    {"TwoCharactersOnly", "zh", "zh-CN"},
    {"CaseSensitive", "EN-GB", std::nullopt},
    {"Unsupported", "nb-NO", std::nullopt},
    {"Nil", std::nullopt, std::nullopt},
    {"Empty", "", std::nullopt},
    {"OneCharacter", "e", std::nullopt},
    {"NoRegion", "en-", "en-US"},
};

INSTANTIATE_TEST_SUITE_P(Texts, SystemInfoMapLocale, ::testing::ValuesIn(kMapCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------
// Platform facts.


TEST(SystemInfoPlatform, ArchitectureFromCpuType)
{
    FakeKernel kernel;
    qnl::test::ScopedOverrides overrides;
    overrides->kernel = &kernel;
    // Only "x86_64" gives 3; every other name here, including another 64-bit one and an empty one,
    // gives 2.
    const std::pair<const char*, int> cases[] = {
        {"x86_64", 3}, {"i686", 2}, {"aarch64", 2}, {"armv7l", 2}, {"riscv64", 2}, {"", 2},
    };
    for (const auto& [machine, arch] : cases) {
        // Changed after the overrides were set up: they hold the fake's address, so each call sees
        // the current name and a cached answer would fail.
        kernel.value.machine = machine;
        EXPECT_EQ(arch, SystemInfo::getOSArch()) << machine;
    }
}

TEST(SystemInfoPlatform, OsInfoFromReleaseFileAndKernel)
{
    qnl::test::TempDir root;
    qnl::test::writeFile(root / "etc/os-release",
                         "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n");
    FakeKernel kernel;
    kernel.value = {"Linux", "6.1.0-18-amd64", "x86_64"};
    qnl::test::ScopedOverrides overrides;
    // Moves the file lookup below the temporary folder, so that the test reads the release file
    // written above and not the machine's own.
    overrides->root = root.path();
    overrides->kernel = &kernel;

    std::wstring name = L"old";
    std::wstring version = L"old";
    EXPECT_TRUE(SystemInfo::getOSInfo(name, version));
    // PRETTY_NAME is taken, not the shorter NAME. The version joins VERSION_ID with the kernel
    // release: "12" and "6.1.0-18-amd64".
    EXPECT_EQ(L"Debian GNU/Linux 12 (bookworm)", name);
    EXPECT_EQ(L"12 (kernel 6.1.0-18-amd64)", version);
}

TEST(SystemInfoPlatform, FixedCodesAndTimeFormat)
{
    EXPECT_EQ(1, SystemInfo::getPlatform());
    EXPECT_EQ(3, SystemInfo::getInstallerType());
    EXPECT_EQ(L"hh:mm:sstt", SystemInfo::getTimeFormat());
}

TEST(SystemInfoPlatform, ExtensionTests)
{
    // The comparison is exact: no dot, no other case and no trailing space is accepted.
    const std::pair<const char*, bool> library[] = {
        {"so", true}, {"SO", false}, {".so", false}, {"dylib", false}, {"", false}, {"so ", false}, {"s", false},
    };
    for (const auto& [extension, expected] : library)
        EXPECT_EQ(expected, SystemInfo::isLibraryExtension(extension)) << '"' << extension << '"';
    const std::pair<const char*, bool> executable[] = {{"", true}, {"exe", false}, {" ", false}, {"app", false}};
    for (const auto& [extension, expected] : executable)
        EXPECT_EQ(expected, SystemInfo::isExecutableExtension(extension)) << '"' << extension << '"';
    // A text of one NUL character is not empty, though a comparison as a C string would take it
    // for empty.
    EXPECT_FALSE(SystemInfo::isExecutableExtension(std::string(1, '\0')));
}

// Counts occurrences that do not overlap, going on behind each match. `what` must not be empty,
// because the search would then never move forward.
size_t countOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

TEST(SystemInfoPlatform, OtherPlatformQueriesWarnOncePerCall)
{
    qnl::test::TempDir logs;
    // The log goes to the temporary folder, and the name "Host" gives the file "Host.log" that is
    // read below.
    ASSERT_EQ(0, LogWriter_init(QNL_SOURCE_DIR "/examples/config/log4cxx.xml", logs.path().c_str(), "Host",
                                nullptr));
    EXPECT_FALSE(SystemInfo::getUACEnabled());
    std::string version = "unchanged";
    SystemInfo::getWmiProviderVersion(version, "1.0");
    // The output simply takes over the second argument, replacing what it held.
    EXPECT_EQ("1.0", version);
    SystemInfo::getWmiProviderVersion(version, "2.5");
    EXPECT_EQ("2.5", version);

    const std::string log = qnl::test::readFile(logs / "Host.log");
    // One warning from getUACEnabled and two from getWmiProviderVersion. The log is read while the
    // writer is still running, so the lines have to be in the file before it is stopped.
    EXPECT_EQ(3u, countOf(log, "WARN  RefId:["));
    EXPECT_EQ(1u, countOf(log, "] getUACEnabled - SystemInfo::getUACEnabled: NOT IMPLEMENTED FOR MAC"));
    EXPECT_EQ(2u, countOf(log, "] getWmiProviderVersion - SystemInfo::getWmiProviderVersion: NOT IMPLEMENTED FOR MAC"));
    LogWriter_stop();
}

// ---------------------------------------------------------------------------------------
// Timestamps and boot time.

TEST(SystemInfoClock, TimestampIsUtcMilliseconds)
{
    // All three readings are cut to whole milliseconds and may be equal, so the bounds below are
    // inclusive.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    const int64_t stamp = SystemInfo::getCurrentTimestamp();
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(before, stamp);
    EXPECT_GE(after, stamp);
}

TEST(SystemInfoClock, BootTimeIsNowMinusUptime)
{
    FixedClock clock;
    clock.ticks = 5'000'000'000ULL; // 5 s of nanoseconds
    qnl::test::ScopedOverrides overrides;
    overrides->clock = &clock;
    const int64_t before = SystemInfo::getCurrentTimestamp();
    long long boot = 0;
    EXPECT_TRUE(SystemInfo::getLastBootUpTime(boot));
    const int64_t after = SystemInfo::getCurrentTimestamp();
    // 5,000,000,000 ns are 5000 ms of uptime. The bounds come from timestamps taken on either side
    // of the call, because its exact "now" cannot be known.
    EXPECT_GE(boot, before - 5000);
    EXPECT_LE(boot, after - 5000);
}

// Runs in a fresh process, where this is the first call that reads the time base.
[[noreturn]] void bootTimeWithChangingTimeBase()
{
    FixedClock first;
    first.base = {125, 3}; // ticks of 125/3 ns
    first.ticks = 3'000'000'000ULL;
    qnl::test::ScopedOverrides overrides;
    overrides->clock = &first;
    // The boot time is the wall clock's now minus the uptime; the wall clock runs on, so the
    // answer lies between the uptime subtracted from the times read just before and after.
    const auto bootBetween = [](long long uptime) {
        const int64_t before = SystemInfo::getCurrentTimestamp();
        long long boot = 0;
        SystemInfo::getLastBootUpTime(boot);
        const int64_t after = SystemInfo::getCurrentTimestamp();
        return boot >= before - uptime && boot <= after - uptime;
    };
    // 3e9 * 125 / (3 * 1e6) = 125000 ms
    const bool scaled = bootBetween(125000);
    // Only the time base differs; the ticks stay the same. Read with {1, 1} they would be 3000 ms
    // of uptime, far from 125000, so the second check passes only if the first base is still in
    // use.
    FixedClock second = first;
    second.base = {1, 1};
    overrides->clock = &second;
    const bool kept = bootBetween(125000);
    // The exit status is the only result the parent test sees. exit also ends the function without
    // returning, as its declaration promises.
    std::exit(scaled && kept ? 0 : 1);
}

TEST(SystemInfoClock, TimeBaseIsReadOnceAndKept)
{
    // The threadsafe style starts the test program anew for the child. A plain fork would inherit
    // a time base that an earlier test in this process had already caused to be read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(bootTimeWithChangingTimeBase(), ::testing::ExitedWithCode(0), "");
}

TEST(SystemInfoClock, BootTimeStaysPutAsTimePasses)
{
    long long first = 0;
    long long second = 0;
    ASSERT_TRUE(SystemInfo::getLastBootUpTime(first));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(SystemInfo::getLastBootUpTime(second));
    // Now and uptime both grow by the 1500 ms slept, so their difference stays. The 10 ms allow
    // for the two clocks being read at slightly different moments.
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(second), 10.0);
    EXPECT_LT(first, SystemInfo::getCurrentTimestamp());
}

} // namespace
