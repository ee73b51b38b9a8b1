/*
 * Lists the login names of ordinary local users and gives the folder that holds their homes. The
 * accepted uid range starts from built-in defaults, which login.defs may override, and is then
 * applied to each line of the passwd file. Both files go through the same line reader, which
 * yields nothing for an unreadable file: without login.defs the defaults hold, and without passwd
 * the list is empty.
 */
#include "platform/UserAccounts.h"

#include "PlainText.h"
#include "platform/RegularFile.h"
#include "platform/Seam.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

namespace qnl::platform {
namespace {

constexpr unsigned long kDefaultUidMin = 1000;
constexpr unsigned long kDefaultUidMax = 60000;
// Far above any real account database; a larger file is read as none.
constexpr std::size_t kMaxAccountFileBytes = 64u << 20;
constexpr std::size_t kMaxLoginDefsBytes = 1u << 20;

// Calls line(text) for each line of the file; nothing when it is no readable regular file.
template <typename Function>
void forEachLine(const std::string& path, std::size_t maxBytes, Function line)
{
    const RegularFile file = readRegularFile(path, maxBytes);
    if (!file.read())
        return;
    const std::string& text = file.bytes;
    // A last line without a line feed is still delivered, while a final line feed adds no empty
    // line after it.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        line(text.substr(start, end - start));
        start = end + 1;
    }
}

// Counting '\r' as blank keeps it out of the number on lines that end in CR LF.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The first two blank-separated words of a line; fewer when it has fewer.
std::vector<std::string> firstTwoWords(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (words.size() < 2 && i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        const std::size_t begin = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        // Trailing blanks leave i at begin, and no empty word is stored; callers may thus use
        // front() on a word.
        if (i > begin)
            words.push_back(line.substr(begin, i - begin));
    }
    return words;
}

// A whole decimal number, nothing before or after it.
std::optional<unsigned long> decimal(const std::string& text)
{
    return parseNumber<unsigned long>(text);
}

// "KEY value" lines of login.defs(5); comments and other keys are ignored.
void readUidRange(unsigned long& minimum, unsigned long& maximum)
{
    // Later lines override earlier ones, and a value that is no number leaves the previous one in
    // place. The two limits are not compared, so a minimum above the maximum matches no account.
    forEachLine(Seam::path("/etc/login.defs"), kMaxLoginDefsBytes, [&](const std::string& line) {
        const std::vector<std::string> words = firstTwoWords(line);
        if (words.size() < 2 || words[0].front() == '#')
            return;
        const std::optional<unsigned long> number = decimal(words[1]);
        if (!number)
            return;
        if (words[0] == "UID_MIN")
            minimum = *number;
        else if (words[0] == "UID_MAX")
            maximum = *number;
    });
}

} // namespace

std::vector<std::string> localUserNames()
{
    unsigned long minimum = kDefaultUidMin;
    unsigned long maximum = kDefaultUidMax;
    readUidRange(minimum, maximum);

    std::vector<std::string> names;
    forEachLine(Seam::path("/etc/passwd"), kMaxAccountFileBytes, [&](const std::string& line) {
        // name:password:uid:gid:gecos:home:shell
        const std::size_t nameEnd = line.find(':');
        // A missing first colon is passed along as npos; searching from npos + 1 would wrap around
        // to the start of the line.
        const std::size_t passwordEnd = nameEnd == std::string::npos ? nameEnd : line.find(':', nameEnd + 1);
        if (passwordEnd == std::string::npos || nameEnd == 0)
            return;
        const char first = line.front();
        // Lines starting with '+' or '-' are NIS compatibility entries, not local accounts.
        if (first == '#' || first == '+' || first == '-')
            return;
        // In "ann:x:1000:1000::/home/ann:/bin/sh" the colons are at 3, 5 and 10, so the uid is the
        // 4 characters from index 6. Without a third colon the rest of the line is taken.
        const std::size_t uidEnd = line.find(':', passwordEnd + 1);
        const std::optional<unsigned long> uid = decimal(line.substr(
            passwordEnd + 1, uidEnd == std::string::npos ? std::string::npos : uidEnd - passwordEnd - 1));
        // Both ends of the range are included.
        if (!uid || *uid < minimum || *uid > maximum)
            return;
        names.push_back(line.substr(0, nameEnd));
    });
    return names;
}

std::string userHomeRoot()
{
    return Seam::path("/home/");
}

} // namespace qnl::platform
