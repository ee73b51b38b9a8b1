// Fuzz target for the texts the zone name is read from, in memory: the input is taken as a
// TZ value and as the bytes of /etc/timezone.
//
// - Whether TZ is a POSIX rule is compared with a plain reading of the C library's own:
//   a name of three letters or more (or <...>), then scanf's %hu after an optional sign.
// - A zone name below the folder has no ".", ".." or empty part, reads as itself again, and
//   names the same file as the input did when the input had no ".." in it.
// - /etc/timezone's name is one line without blanks around it.

#include "platform/TimeZone.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, std::string_view input)
{
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(input.size()), input.data());
    std::abort();
}

// The C library's reading of the standard-time part of a rule, on the text up to its first
// NUL as the environment would hold it.
bool cLibraryTakesRule(const std::string& text)
{
    const char* p = text.c_str();
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const char* start = p;
    while (letter(*p))
        ++p;
    if (p - start < 3) {
        p = text.c_str();
        if (*p++ != '<')
            return false;
        start = p;
        while (letter(*p) || (*p >= '0' && *p <= '9') || *p == '+' || *p == '-')
            ++p;
        if (*p++ != '>' || p - 1 - start < 3)
            return false;
    }
    if (*p == '\0' || (*p != '+' && *p != '-' && !(*p >= '0' && *p <= '9')))
        return false;
    if (*p == '+' || *p == '-')
        ++p;
    unsigned short hours = 0;
    return std::sscanf(p, "%hu", &hours) > 0;
}

bool cleanName(const std::string& name)
{
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string text(input);

    if (qnl::platform::isPosixZoneRule(text.c_str()) != cLibraryTakesRule(text))
        fail("the rule reading differs from the C library's", input);

    static const std::string kFolder = "/usr/share/zoneinfo";
    if (const std::optional<std::string> name = qnl::platform::zoneNameBelowFolder(kFolder, input)) {
        if (!cleanName(*name))
            fail("a zone name with an empty, . or .. part", *name);
        if (qnl::platform::zoneNameBelowFolder(kFolder, *name) != name)
            fail("a zone name that does not read as itself", *name);
        if (input.find("..") == std::string_view::npos) {
            // Without "..", only "." and repeated slashes go.
            std::string kept;
            for (std::size_t i = 0; i < input.size(); ++i)
                if (!(input[i] == '/' && !kept.empty() && kept.back() == '/'))
                    kept += input[i];
            std::string expected;
            std::size_t start = 0;
            while (start <= kept.size()) {
                std::size_t slash = kept.find('/', start);
                if (slash == std::string::npos)
                    slash = kept.size();
                const std::string part = kept.substr(start, slash - start);
                if (part != "." && !part.empty())
                    expected += (expected.empty() ? "" : "/") + part;
                start = slash + 1;
            }
            if (expected != *name)
                fail("a zone name without .. that names another file", input);
        }
    }

    const std::string recorded = qnl::platform::timezoneFileZone(input);
    if (recorded.find('\n') != std::string::npos)
        fail("a recorded zone of more than one line", recorded);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    if (!recorded.empty() && (blank(recorded.front()) || blank(recorded.back())))
        fail("a recorded zone with blanks around it", recorded);
    return 0;
}
