/*
 * Escapes text for a URL byte by byte over its UTF-8 form, so a character beyond ASCII becomes
 * several escapes: é gives "%C3%A9".
 */
#include "platform/PercentEscapes.h"

#include <cstring>

namespace qnl::platform {
namespace {

bool isLegalUrlCharacter(unsigned char c)
{
    if (c <= 0x20 || c >= 0x7F)
        return false;
    // The percent sign is itself escaped, so "%20" becomes "%2520". NUL, which strchr would find
    // as the terminator, was already refused above.
    return std::strchr("\"%<>[\\]^`{|}", c) == nullptr;
}

} // namespace

PlatformString addingPercentEscapes(const PlatformString& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::u32string escaped;
    for (const unsigned char byte : text.utf8()) {
        if (isLegalUrlCharacter(byte)) {
            escaped.push_back(byte);
        } else {
            escaped.push_back(U'%');
            escaped.push_back(static_cast<char32_t>(digits[byte >> 4]));
            escaped.push_back(static_cast<char32_t>(digits[byte & 0x0F]));
        }
    }
    // Only ASCII was produced, so the result is always text.
    return *PlatformString::fromCodePoints(std::move(escaped));
}

} // namespace qnl::platform
