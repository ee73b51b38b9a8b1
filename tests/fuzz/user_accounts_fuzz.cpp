// Fuzz target for the local account list: the input before its first NUL byte is the text of
// /etc/passwd, the rest that of /etc/login.defs, read in memory. The names must be the ones
// worked out here on its own: login.defs's last UID_MIN and UID_MAX lines with a whole decimal
// value move the bounds (1000..60000), and every passwd line with a name, a password field and
// a whole decimal user id inside the bounds gives its name, in the file's order; comments and
// NIS markers ('#', '+', '-' first) give none.

#include "platform/UserAccounts.h"

#include "FuzzFixtureRoot.h"
#include "FuzzOracle.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qnl::fuzz::fail;

QNL_FUZZ_ORACLE bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The next line of the text, without its line feed, taken off the text.
QNL_FUZZ_ORACLE std::string_view takeLine(std::string_view& text)
{
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// Digits only, at least one, and a value that fits an unsigned long.
QNL_FUZZ_ORACLE std::optional<unsigned long> wholeDecimal(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    unsigned long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const unsigned long digit = static_cast<unsigned long>(c - '0');
        if (value > (~0ul - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Nothing here takes memory per line: the reader's own cost is what a run measures.
QNL_FUZZ_ORACLE std::vector<std::string> expectedNames(std::string_view passwd, std::string_view loginDefs)
{
    unsigned long minimum = 1000;
    unsigned long maximum = 60000;
    while (!loginDefs.empty()) {
        const std::string_view line = takeLine(loginDefs);
        std::string_view words[2];
        std::size_t count = 0;
        for (std::size_t i = 0; count < 2;) {
            while (i < line.size() && blank(line[i]))
                ++i;
            if (i == line.size())
                break;
            const std::size_t from = i;
            while (i < line.size() && !blank(line[i]))
                ++i;
            words[count++] = line.substr(from, i - from);
        }
        if (count < 2)
            continue;
        if (const std::optional<unsigned long> value = wholeDecimal(words[1])) {
            if (words[0] == "UID_MIN")
                minimum = *value;
            else if (words[0] == "UID_MAX")
                maximum = *value;
        }
    }
    std::vector<std::string> names;
    while (!passwd.empty()) {
        const std::string_view line = takeLine(passwd);
        // The name, password and user id fields; a line with fewer than three is none.
        std::string_view fields[3];
        std::size_t count = 0;
        for (std::size_t from = 0; count < 3 && from <= line.size();) {
            const std::size_t colon = std::min(line.find(':', from), line.size());
            fields[count++] = line.substr(from, colon - from);
            from = colon + 1;
        }
        if (count < 3 || fields[0].empty() || fields[0][0] == '#' || fields[0][0] == '+' || fields[0][0] == '-')
            continue;
        const std::optional<unsigned long> uid = wholeDecimal(fields[2]);
        if (uid && *uid >= minimum && *uid <= maximum)
            names.emplace_back(fields[0]);
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [passwd, loginDefs] = qnl::fuzz::splitAtNul(data, size);
    if (qnl::platform::localUserNamesIn(passwd, loginDefs) != expectedNames(passwd, loginDefs))
        fail("names differ from the account file's reading");
    return 0;
}
