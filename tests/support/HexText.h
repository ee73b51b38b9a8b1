#pragma once

// Bytes as lower-case hexadecimal digits, for messages about binary texts.

#include <string>

namespace qnl::test {

inline std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace qnl::test
