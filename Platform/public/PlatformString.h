#pragma once

// The platform's text value: a sequence of Unicode scalar values (no surrogates, nothing
// above U+10FFFF; U+0000 allowed anywhere). A nil string is an empty std::optional, which is
// why the factories answer std::optional: they answer nil where the bytes given are not
// text in the encoding named.
//
// Header-only, so that hosts can build and read the values handed to the exported
// conversions. A value is immutable; distinct values may be used from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qnl::platform {

class PlatformString {
public:
    PlatformString() = default;

    // Code points as given; nil when one is a surrogate or above U+10FFFF.
    static std::optional<PlatformString> fromCodePoints(std::u32string units)
    {
        for (char32_t c : units)
            if (!isScalar(c))
                return std::nullopt;
        PlatformString s;
        s.m_text = std::move(units);
        return s;
    }

    // UTF-32 little-endian bytes without a byte-order mark; nil when the length is not a
    // multiple of 4 or a unit is not a scalar value.
    static std::optional<PlatformString> fromUTF32LE(const void* bytes, std::size_t length)
    {
        if (length % 4 != 0)
            return std::nullopt;
        const auto* p = static_cast<const unsigned char*>(bytes);
        std::u32string units;
        units.reserve(length / 4);
        for (std::size_t i = 0; i < length; i += 4)
            units.push_back(static_cast<char32_t>(p[i]) | static_cast<char32_t>(p[i + 1]) << 8 |
                            static_cast<char32_t>(p[i + 2]) << 16 | static_cast<char32_t>(p[i + 3]) << 24);
        return fromCodePoints(std::move(units));
    }

    // UTF-8 bytes (embedded zero bytes kept); nil when they are not well-formed UTF-8
    // (overlong forms, surrogates and truncated sequences included).
    static std::optional<PlatformString> fromUTF8(const char* bytes, std::size_t length)
    {
        std::u32string units;
        units.reserve(length);
        const auto* p = reinterpret_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < length;) {
            char32_t c = 0;
            const std::size_t n = decodeUTF8(p + i, length - i, c);
            if (n == 0)
                return std::nullopt;
            units.push_back(c);
            i += n;
        }
        PlatformString s;
        s.m_text = std::move(units);
        return s;
    }

    static std::optional<PlatformString> fromUTF8(const std::string& text)
    {
        return fromUTF8(text.data(), text.size());
    }

    // The well-formed UTF-8 sequence at p (`left` bytes remain, at least one) into c: its
    // length, or 0 when it is overlong, a surrogate, above U+10FFFF, truncated or no
    // sequence at all. The one reading of UTF-8 behind fromUTF8 and isUTF8.
    static std::size_t decodeUTF8(const unsigned char* p, std::size_t left, char32_t& c)
    {
        const unsigned char b = p[0];
        std::size_t extra = 0;
        char32_t minimum = 0;
        if (b < 0x80) {
            c = b;
            return 1;
        }
        if ((b & 0xE0) == 0xC0) {
            extra = 1; c = b & 0x1F; minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2; c = b & 0x0F; minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3; c = b & 0x07; minimum = 0x10000;
        } else {
            return 0;
        }
        if (left - 1 < extra)
            return 0;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char t = p[k];
            if ((t & 0xC0) != 0x80)
                return 0;
            c = (c << 6) | (t & 0x3F);
        }
        if (c < minimum || !isScalar(c))
            return 0;
        return extra + 1;
    }

    // Whether fromUTF8 takes these bytes, without making the value.
    //   "caf\xC3\xA9" => true     "\xC0\xAF" (overlong "/"), "\xED\xA0\x80" (a surrogate) => false
    static bool isUTF8(const char* bytes, std::size_t length)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes);
        char32_t c = 0;
        for (std::size_t i = 0; i < length;) {
            const std::size_t n = decodeUTF8(p + i, length - i, c);
            if (n == 0)
                return false;
            i += n;
        }
        return true;
    }

    static bool isUTF8(const std::string& text) { return isUTF8(text.data(), text.size()); }

    // The encoding of plain C strings on this platform: UTF-8.
    enum class Encoding { UTF8 };
    static Encoding defaultCStringEncoding() { return Encoding::UTF8; }

    // A C string, up to its first zero byte, in the given encoding; nil for a null pointer
    // or bytes that are not text in that encoding.
    static std::optional<PlatformString> fromCString(const char* text,
                                                     Encoding encoding = defaultCStringEncoding())
    {
        if (text == nullptr)
            return std::nullopt;
        std::size_t n = 0;
        while (text[n] != '\0')
            ++n;
        switch (encoding) {
        case Encoding::UTF8:
            return fromUTF8(text, n);
        }
        return std::nullopt;
    }

    // UTF-32 little-endian bytes, four per code point, no byte-order mark. Every value has
    // this form; the optional mirrors callers that must cope with text that has none.
    std::optional<std::vector<unsigned char>> utf32LEData() const
    {
        std::vector<unsigned char> bytes;
        bytes.reserve(m_text.size() * 4);
        for (char32_t c : m_text) {
            const auto u = static_cast<std::uint32_t>(c);
            bytes.push_back(static_cast<unsigned char>(u & 0xFF));
            bytes.push_back(static_cast<unsigned char>((u >> 8) & 0xFF));
            bytes.push_back(static_cast<unsigned char>((u >> 16) & 0xFF));
            bytes.push_back(static_cast<unsigned char>((u >> 24) & 0xFF));
        }
        return bytes;
    }

    // The whole text as UTF-8, embedded U+0000 included as zero bytes.
    std::string utf8() const
    {
        std::string out;
        out.reserve(m_text.size());
        for (char32_t c : m_text)
            appendUTF8(out, c);
        return out;
    }

    // The UTF-8 form of one code point (a scalar value), added to `out`.
    static void appendUTF8(std::string& out, char32_t c)
    {
        const auto u = static_cast<std::uint32_t>(c);
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (u >> 18)));
            out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }

    // The UTF-8 C-string form: the text up to its first U+0000.
    std::string utf8CString() const
    {
        const std::string all = utf8();
        return all.substr(0, all.find('\0'));
    }

    const std::u32string& codePoints() const { return m_text; }
    std::size_t length() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }

    // Plain, case-sensitive comparison of the end of the text (not of path components):
    // "/x/OtherVarnex.framework" has the suffix "Varnex.framework".
    bool hasSuffix(const PlatformString& suffix) const
    {
        return suffix.m_text.size() <= m_text.size() &&
               m_text.compare(m_text.size() - suffix.m_text.size(), suffix.m_text.size(), suffix.m_text) == 0;
    }

    friend bool operator==(const PlatformString& a, const PlatformString& b) { return a.m_text == b.m_text; }
    friend bool operator!=(const PlatformString& a, const PlatformString& b) { return !(a == b); }

private:
    static bool isScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

    std::u32string m_text;
};

} // namespace qnl::platform
