#pragma once

// ASCII letter case, for names the system matches without regard to case (a bundle's
// ".app", a file's extension). Only A-Z and a-z pair up; every other byte, those of UTF-8
// sequences included, compares exactly, so no locale and no Unicode folding takes part.
//
// Pure functions; thread-safe.

#include <cstddef>
#include <string_view>

namespace qnl::platform {

constexpr char asciiLowercase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

//   "Foo.APP" ~ "foo.app" => true     "\xC3\x84" ~ "\xC3\xA4" => false
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLowercase(a[i]) != asciiLowercase(b[i]))
            return false;
    return true;
}

} // namespace qnl::platform
