/*
 * Builds wide or narrow text unit by unit, leaves UTF-8 decoding and encoding to Boost.Locale, and
 * hands ints to the digit formatters of itoa.h.
 */
#include "Converter.h"

#include "itoa.h"

#include <boost/locale/encoding.hpp>
#include <boost/locale/encoding_utf.hpp>

#include <cstdint>

std::wstring Converter::ConvertToWString(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    // Going through signed char keeps the sign extension the same on platforms where plain char is
    // unsigned.
    for (char c : text)
        out.push_back(static_cast<wchar_t>(static_cast<signed char>(c)));
    return out;
}

std::string Converter::ConvertToString(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t unit : text) {
        // wchar_t may be unsigned, so the signed view is what lets 0xFFFFFFE9 through: it reads as
        // -23, passes the test and gives back byte 0xE9.
        const auto value = static_cast<std::int32_t>(unit);
        if (value <= 127)
            out.push_back(static_cast<char>(static_cast<unsigned char>(static_cast<std::uint32_t>(value) & 0xFF)));
    }
    return out;
}

std::wstring Converter::ConvertUTF8ToWString(const std::string& text)
{
    return boost::locale::conv::to_utf<wchar_t>(text, "UTF-8", boost::locale::conv::skip);
}

std::string Converter::ConvertToUTF8String(const std::wstring& text)
{
    return boost::locale::conv::utf_to_utf<char, wchar_t>(text, boost::locale::conv::skip);
}

bool Converter::ToBoolean(const unsigned char* bytes, unsigned int index)
{
    return bytes[index] != 0;
}

std::string Converter::ConvertToHexFormattedStr(int value)
{
    // The sign is kept apart from the digits: -255 gives "-FF", not two's complement digits.
    return longtostr(static_cast<long>(value), 16);
}

std::string Converter::ConvertToFormattedStr(int value)
{
    return longtostr(static_cast<long>(value), 10);
}

std::wstring Converter::ConvertToHexFormattedWStr(int value)
{
    return longtowstr(static_cast<long>(value), 16);
}
