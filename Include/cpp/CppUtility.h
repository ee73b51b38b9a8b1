#pragma once

// Builds a text from anything a std::ostream can print, in the order given; each value is
// written with its own operator<< (a boost::filesystem::path, for instance, comes out quoted),
// in the classic locale whatever the host made global: numbers are never grouped.
//   StreamToString("open library ", 42, '\n') => "open library 42\n"

#include <locale>
#include <sstream>
#include <string>

namespace CppUtility {

template <typename... Parts>
std::string StreamToString(const Parts&... parts)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    (out << ... << parts);
    return out.str();
}

} // namespace CppUtility
