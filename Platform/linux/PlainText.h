#pragma once

// Small pieces of text handling that the backend's readers share: blanks, numbers, UTF-16.
// They look at the text alone. Pure functions; thread-safe.

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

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

// The first two words of a line, as views into it: runs of characters that are not blank
// (blank(c) says which are). The second, or both, are empty when the line has fewer.
//   " UID_MIN\t1000 # x", blank at space and tab => {"UID_MIN", "1000"}
template <typename Blank>
std::pair<std::string_view, std::string_view> firstTwoWords(std::string_view line, Blank blank)
{
    std::string_view words[2];
    std::size_t i = 0;
    for (std::string_view& word : words) {
        while (i < line.size() && blank(line[i]))
            ++i;
        const std::size_t begin = i;
        while (i < line.size() && !blank(line[i]))
            ++i;
        word = line.substr(begin, i - begin);
    }
    return {words[0], words[1]};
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

// `count` UTF-16 big-endian units (2 * count bytes) as code points, U+0000 kept. A surrogate
// that is not half of a pair becomes `replacement`, one for each such unit; without a
// replacement it makes the whole text nothing.
//   00 41 D8 3D DE 00 => U"A\U0001F600"     00 41 DC 00, no replacement => nothing
inline std::optional<std::u32string> decodeUtf16BE(const unsigned char* bytes, std::size_t count,
                                                   std::optional<char32_t> replacement)
{
    const auto unitAt = [bytes](std::size_t i) { return static_cast<char32_t>(bytes[2 * i]) << 8 | bytes[2 * i + 1]; };
    std::u32string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
            const char32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                text.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (!replacement)
                return std::nullopt;
            unit = *replacement;
        }
        text.push_back(unit);
    }
    return text;
}

} // namespace qnl::platform
