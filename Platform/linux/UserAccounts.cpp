#include "UserAccounts.h"

#include "Seam.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace qnl::platform {
namespace {

constexpr unsigned long kDefaultUidMin = 1000;
constexpr unsigned long kDefaultUidMax = 60000;

// A whole decimal number, nothing before or after it.
std::optional<unsigned long> decimal(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0')
        return std::nullopt;
    return value;
}

// "KEY value" lines of login.defs(5); comments and other keys are ignored.
void readUidRange(unsigned long& minimum, unsigned long& maximum)
{
    std::ifstream in(Seam::path("/etc/login.defs"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        std::string value;
        if (!(words >> key >> value) || key.front() == '#')
            continue;
        const std::optional<unsigned long> number = decimal(value);
        if (!number)
            continue;
        if (key == "UID_MIN")
            minimum = *number;
        else if (key == "UID_MAX")
            maximum = *number;
    }
}

} // namespace

std::vector<std::string> localUserNames()
{
    unsigned long minimum = kDefaultUidMin;
    unsigned long maximum = kDefaultUidMax;
    readUidRange(minimum, maximum);

    std::vector<std::string> names;
    std::ifstream in(Seam::path("/etc/passwd"));
    for (std::string line; std::getline(in, line);) {
        // name:password:uid:gid:gecos:home:shell
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ':');)
            fields.push_back(field);
        if (fields.size() < 3 || fields[0].empty() || fields[0].front() == '#' || fields[0].front() == '+' ||
            fields[0].front() == '-')
            continue;
        const std::optional<unsigned long> uid = decimal(fields[2]);
        if (!uid || *uid < minimum || *uid > maximum)
            continue;
        names.push_back(fields[0]);
    }
    return names;
}

std::string userHomeRoot()
{
    return Seam::path("/home/");
}

} // namespace qnl::platform
