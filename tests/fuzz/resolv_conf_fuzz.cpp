// Fuzz target for the DNS domain reader: the input is the text of /etc/resolv.conf, read in
// memory. The answer must be the one worked out here on its own, line by line: the last line
// that starts with the word "search" or "domain" decides by the word after it, less one final
// dot, and a word with an empty label (or no word at all) gives no domain. Blanks are space,
// tab and carriage return.

#include "platform/Host.h"

#include "FuzzOracle.h"
#include "FuzzWorkspace.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using qnl::fuzz::fail;

QNL_FUZZ_ORACLE bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The word of line that starts at or after from; empty when there is none.
QNL_FUZZ_ORACLE std::string_view wordFrom(std::string_view line, std::size_t from)
{
    while (from < line.size() && blank(line[from]))
        ++from;
    std::size_t to = from;
    while (to < line.size() && !blank(line[to]))
        ++to;
    return line.substr(from, to - from);
}

QNL_FUZZ_ORACLE std::optional<std::string> expectedDomain(std::string_view text)
{
    std::optional<std::string> domain;
    while (!text.empty()) {
        const std::size_t lineEnd = text.find('\n');
        const std::string_view line = text.substr(0, lineEnd);
        text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);
        const std::string_view keyword = line.substr(0, 6);
        if ((keyword != "search" && keyword != "domain") || (line.size() > 6 && !blank(line[6])))
            continue;
        std::string_view value = wordFrom(line, 6);
        if (!value.empty() && value.back() == '.')
            value.remove_suffix(1);
        bool labelsSound = !value.empty();
        for (std::size_t dot = value.find('.'); labelsSound && dot != std::string_view::npos;
             dot = value.find('.', dot + 1))
            labelsSound = dot != 0 && dot + 1 < value.size() && value[dot + 1] != '.';
        domain = labelsSound ? std::optional<std::string>(value) : std::nullopt;
    }
    return domain;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> domain = qnl::platform::resolvConfDomain(text);
    if (domain && (domain->empty() || domain->find_first_of(" \t\r\n") != std::string::npos))
        fail("an empty domain, or one holding a blank or a line end");
    if (domain != expectedDomain(text))
        fail("answer differs from the resolver's reading");
    return 0;
}
