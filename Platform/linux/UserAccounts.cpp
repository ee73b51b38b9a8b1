#include "platform/UserAccounts.h"

#include "PlainText.h"
#include "platform/RegularFile.h"
#include "platform/Seam.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace qnl::platform {
namespace {

constexpr unsigned long kDefaultUidMin = 1000;
constexpr unsigned long kDefaultUidMax = 60000;
// Far above any real account database; a larger file is read as none.
constexpr std::size_t kMaxAccountFileBytes = 64u << 20;
constexpr std::size_t kMaxLoginDefsBytes = 1u << 20;

// The whole file; empty when it is no readable regular file or larger than maxBytes.
std::string fileText(const std::string& path, std::size_t maxBytes)
{
    RegularFile file = readRegularFile(path, maxBytes);
    return file.read() ? std::move(file.bytes) : std::string();
}

// Calls line(view) for each line of the text, without its line feed.
template <typename Function>
void forEachLine(std::string_view text, Function line)
{
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        line(text.substr(start, end - start));
        start = end + 1;
    }
}

// An object rather than a function, so that the word splitting below inlines it.
constexpr auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };

// A whole decimal number, nothing before or after it.
std::optional<unsigned long> decimal(std::string_view text)
{
    return parseNumber<unsigned long>(text);
}

// "KEY value" lines of login.defs(5); comments and other keys are ignored.
void readUidRange(const std::string& loginDefs, unsigned long& minimum, unsigned long& maximum)
{
    forEachLine(loginDefs, [&](std::string_view line) {
        const auto [key, value] = firstTwoWords(line, isBlank);
        if (value.empty() || key.front() == '#')
            return;
        const std::optional<unsigned long> number = decimal(value);
        if (!number)
            return;
        if (key == "UID_MIN")
            minimum = *number;
        else if (key == "UID_MAX")
            maximum = *number;
    });
}

} // namespace

std::vector<std::string> localUserNames()
{
    return localUserNamesIn(fileText(Seam::path("/etc/passwd"), kMaxAccountFileBytes),
                            fileText(Seam::path("/etc/login.defs"), kMaxLoginDefsBytes));
}

std::vector<std::string> localUserNamesIn(const std::string& passwd, const std::string& loginDefs)
{
    unsigned long minimum = kDefaultUidMin;
    unsigned long maximum = kDefaultUidMax;
    readUidRange(loginDefs, minimum, maximum);

    std::vector<std::string> names;
    forEachLine(passwd, [&](std::string_view line) {
        // name:password:uid:gid:gecos:home:shell
        const std::size_t nameEnd = line.find(':');
        const std::size_t passwordEnd = nameEnd == std::string_view::npos ? nameEnd : line.find(':', nameEnd + 1);
        if (passwordEnd == std::string_view::npos || nameEnd == 0)
            return;
        const char first = line.front();
        if (first == '#' || first == '+' || first == '-')
            return;
        const std::size_t uidEnd = line.find(':', passwordEnd + 1);
        const std::optional<unsigned long> uid = decimal(line.substr(
            passwordEnd + 1, uidEnd == std::string_view::npos ? std::string_view::npos : uidEnd - passwordEnd - 1));
        if (!uid || *uid < minimum || *uid > maximum)
            return;
        names.emplace_back(line.substr(0, nameEnd));
    });
    return names;
}

std::string userHomeRoot()
{
    return Seam::path("/home/");
}

} // namespace qnl::platform
