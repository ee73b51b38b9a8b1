#include "platform/TimeZone.h"

#include "platform/RegularFile.h"
#include "platform/Seam.h"

#include "PlainText.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnl::platform {
namespace {

bool toLocal(const WallTime& instant, std::tm& out)
{
    if (instant.seconds < std::numeric_limits<std::time_t>::min() ||
        instant.seconds > std::numeric_limits<std::time_t>::max())
        return false;
    const std::time_t seconds = static_cast<std::time_t>(instant.seconds);
    // localtime_r is not required to notice a changed TZ or zone file by itself, hence
    // tzset. glibc locks its zone state with a lock that race detectors cannot see; this
    // one keeps the library's own calls visibly ordered.
    static std::mutex zoneLock;
    std::lock_guard<std::mutex> hold(zoneLock);
    tzset();
    return localtime_r(&seconds, &out) != nullptr;
}

// Far above any zone file: the largest of tzdata 2025b (right/Europe/Jersey, with leap
// seconds) is 3,940 bytes.
constexpr std::size_t kMaxZoneFileBytes = 1u << 20;

// The C library falls back to UTC for a zone file that is not one: the magic decides.
std::optional<std::string> zoneFileBytes(const std::string& path)
{
    RegularFile file = readRegularFile(path, kMaxZoneFileBytes);
    if (!file.read() || file.bytes.compare(0, 4, "TZif") != 0)
        return std::nullopt;
    return std::move(file.bytes);
}

// The path with ".", ".." and repeated slashes resolved as text; a relative path that climbs
// above its start is nothing.
//   "Europe/../Asia//Tokyo" => "Asia/Tokyo"     "/etc/../usr/x" => "/usr/x"     "../x" => nothing
std::optional<std::string> normalised(const std::string& path)
{
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            else if (!absolute)
                return std::nullopt;
            continue;
        }
        parts.push_back(part);
    }
    std::string joined = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i)
        joined += (i ? "/" : "") + parts[i];
    return joined;
}

// "/usr/share/zoneinfo/Europe/Berlin" => "Europe/Berlin"; nothing when the (normalised,
// absolute) path is not below a folder named zoneinfo.
std::optional<std::string> belowZoneinfo(const std::string& path)
{
    static const std::string kMarker = "/zoneinfo/";
    const std::size_t at = path.find(kMarker);
    if (at == std::string::npos || at + kMarker.size() >= path.size())
        return std::nullopt;
    return path.substr(at + kMarker.size());
}

// The folder the C library looks up zone names in.
std::string zoneinfoFolder()
{
    const std::optional<std::string> tzdir = Seam::getEnv("TZDIR");
    return tzdir && !tzdir->empty() && tzdir->front() == '/' ? *tzdir : std::string("/usr/share/zoneinfo");
}

// A relative zone name's form below the zoneinfo folder when the folder holds a zone file by
// that name; with the file's bytes when asked.
std::optional<std::string> existingZone(const std::string& name, std::string* bytes = nullptr)
{
    const std::string folder = zoneinfoFolder();
    const std::optional<std::string> zone = zoneNameBelowFolder(folder, name);
    if (!zone)
        return std::nullopt;
    // The C library opens the name as written, where "Europe/Paris/." or "Paris/../Paris" is
    // no file; it is read as normalised, so that no linked folder on the way leads a ".."
    // outside.
    struct stat asWritten {};
    if (::stat(Seam::path(folder + "/" + name).c_str(), &asWritten) != 0 || !S_ISREG(asWritten.st_mode))
        return std::nullopt;
    std::optional<std::string> content = zoneFileBytes(Seam::path(folder + "/" + *zone));
    if (!content)
        return std::nullopt;
    if (bytes != nullptr)
        *bytes = std::move(*content);
    return zone;
}

std::string zoneFromTz(const std::string& tz)
{
    std::string rule = tz;
    if (!rule.empty() && rule.front() == ':')
        rule.erase(0, 1);
    if (rule.empty())
        return "UTC";
    if (rule.front() == '/') {
        if (zoneFileBytes(Seam::path(rule))) {
            const std::optional<std::string> clean = normalised(rule);
            const std::optional<std::string> below = clean ? belowZoneinfo(*clean) : std::nullopt;
            return below ? *below : rule;
        }
    } else if (const std::optional<std::string> zone = existingZone(rule)) {
        return *zone;
    }
    return isPosixZoneRule(rule) ? rule : "UTC";
}

std::optional<std::string> linkTarget(const std::string& path)
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0)
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(length));
}

std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// What a link chain from `path` (a system path, below Seam's root) names: the first target
// below a zoneinfo folder; `end` becomes the system path where the chain ends.
std::optional<std::string> nameOfLinks(std::string path, std::string& end)
{
    std::optional<std::string> name;
    // The kernel's own limit on links followed in one lookup.
    for (int hop = 0; hop < 40; ++hop) {
        const std::optional<std::string> target = linkTarget(Seam::path(path));
        if (!target)
            break;
        const std::optional<std::string> next =
            normalised(target->front() == '/' ? *target : parentOf(path) + "/" + *target);
        if (!next)
            break;
        path = *next;
        if (!name)
            name = belowZoneinfo(path);
    }
    end = path;
    return name;
}

// The first zone file in the zoneinfo folder, in name order, that holds exactly `bytes`.
// Aliases (links), the posix/ and right/ copies and the default-rule file are not names of
// their own.
std::optional<std::string> zoneWithBytes(const std::string& bytes)
{
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string folder = pending.back();
        pending.pop_back();
        const std::string full = Seam::path(zoneinfoFolder() + (folder.empty() ? "" : "/" + folder));
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(full.c_str())) {
            while (const dirent* entry = ::readdir(dir))
                names.emplace_back(entry->d_name);
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> folders;
        for (const std::string& name : names) {
            if (name == "." || name == ".." || (folder.empty() && (name == "posix" || name == "right" ||
                                                                   name == "posixrules" || name == "localtime")))
                continue;
            const std::string relative = folder.empty() ? name : folder + "/" + name;
            struct stat st {};
            if (::lstat((full + "/" + name).c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                folders.push_back(relative);
            } else if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == bytes.size()) {
                const std::optional<std::string> content = zoneFileBytes(full + "/" + name);
                if (content && *content == bytes)
                    return relative;
            }
        }
        // Depth first, in name order.
        pending.insert(pending.end(), folders.rbegin(), folders.rend());
    }
    return std::nullopt;
}

// /etc/timezone's zone name (Debian's record of the zone /etc/localtime was copied from).
std::optional<std::string> recordedZone(std::string* bytes)
{
    const RegularFile file = readRegularFile(Seam::path("/etc/timezone"), kMaxZoneFileBytes);
    if (!file.read())
        return std::nullopt;
    return existingZone(timezoneFileZone(file.bytes), bytes);
}

std::string zoneFromSystem(const WallTime& instant)
{
    std::string end;
    const std::optional<std::string> linked = nameOfLinks("/etc/localtime", end);
    const std::optional<std::string> bytes = zoneFileBytes(Seam::path(end));
    // No zone file there (none at all, a dangling link, a link to a zone that does not
    // exist): the C library runs the clock on UTC.
    if (!bytes)
        return "UTC";
    if (linked)
        return *linked;
    std::string recordedBytes;
    const std::optional<std::string> recorded = recordedZone(&recordedBytes);
    if (recorded && recordedBytes == *bytes)
        return *recorded;
    if (const std::optional<std::string> same = zoneWithBytes(*bytes))
        return *same;
    // A copy of a zone file that tzdata has updated since: the record still names it.
    if (recorded)
        return *recorded;
    std::tm fields{};
    if (toLocal(instant, fields) && fields.tm_zone != nullptr && *fields.tm_zone != '\0')
        return fields.tm_zone;
    return "UTC";
}

} // namespace

std::optional<LocalTime> localTime(const WallTime& instant)
{
    LocalTime result;
    std::tm fields{};
    if (!toLocal(instant, fields))
        return std::nullopt;
    result.year = fields.tm_year + 1900;
    result.month = fields.tm_mon + 1;
    result.day = fields.tm_mday;
    result.hour = fields.tm_hour;
    result.minute = fields.tm_min;
    result.second = fields.tm_sec;
    result.offsetSeconds = fields.tm_gmtoff;
    return result;
}

std::optional<std::string> zoneNameBelowFolder(const std::string& folder, std::string_view name)
{
    // "Europe/Paris/" is no file to the C library either.
    if (name.empty() || name.front() == '/' || name.back() == '/')
        return std::nullopt;
    const std::optional<std::string> base = normalised(folder);
    const std::optional<std::string> full = normalised(folder + "/" + std::string(name));
    if (!base || !full)
        return std::nullopt;
    const std::string prefix = *base == "/" ? "/" : *base + "/";
    if (full->size() <= prefix.size() || full->compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return full->substr(prefix.size());
}

bool isPosixZoneRule(std::string_view rule)
{
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    if (!rule.empty() && rule.front() == '<') {
        i = 1;
        while (i < rule.size() && (alpha(rule[i]) || digit(rule[i]) || rule[i] == '+' || rule[i] == '-'))
            ++i;
        if (i >= rule.size() || rule[i] != '>' || i - 1 < 3)
            return false;
        ++i;
    } else {
        while (i < rule.size() && alpha(rule[i]))
            ++i;
        if (i < 3)
            return false;
    }
    if (i < rule.size() && digit(rule[i]))
        return true;
    if (i >= rule.size() || (rule[i] != '+' && rule[i] != '-'))
        return false;
    // After the sign the hours are read with scanf's %hu, which takes blanks and a sign of
    // its own.
    ++i;
    while (i < rule.size() && std::isspace(static_cast<unsigned char>(rule[i])))
        ++i;
    if (i < rule.size() && (rule[i] == '+' || rule[i] == '-'))
        ++i;
    return i < rule.size() && digit(rule[i]);
}

std::string timezoneFileZone(std::string_view bytes)
{
    return trimmed(bytes.substr(0, bytes.find('\n')));
}

std::string zoneName(const WallTime& instant)
{
    if (const std::optional<std::string> tz = Seam::getEnv("TZ"))
        return zoneFromTz(*tz);
    return zoneFromSystem(instant);
}

} // namespace qnl::platform
