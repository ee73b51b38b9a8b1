#pragma once

// Small pieces of text handling that the backend's readers share: blanks and numbers.
// They look at the text alone. Pure functions; thread-safe.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace qnl::platform {

// The text without the blanks around it: space, tab, line feed and carriage return (form
// feed and vertical tab are kept).   " \t0 [PCH ]\r\n" => "0 [PCH ]"
inline std::string trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// The whole text as an unsigned number in `base`: digits only (either case above 9), nothing
// before or after them, no sign, no blank, no "0x". Nothing when the text is empty, holds
// anything else, or the value does not fit T.
//   "0042" => 42     "046D", base 16 => 0x46d     "", "+1", "4 2", "0x1f" => nothing
template <typename T>
std::optional<T> parseNumber(std::string_view text, int base = 10)
{
    static_assert(std::is_unsigned_v<T>, "a sign is not part of these numbers");
    T value = 0;
    const char* const last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value, base);
    if (ec != std::errc() || end != last)
        return std::nullopt;
    return value;
}

} // namespace qnl::platform
