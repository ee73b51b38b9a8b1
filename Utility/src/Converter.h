#pragma once

// Conversions between narrow strings (UTF-8 or plain bytes), wide strings (32-bit units)
// and number texts. Stateless; every function may be called from any thread.

#include "QnlExport.h"

#include <string>

class QNL_EXPORT Converter {
public:
    // One unit per byte, sign-extended: byte 0xE9 => unit 0xFFFFFFE9.
    static std::wstring ConvertToWString(const std::string& text);
    // Keeps the low byte of every unit whose signed value is at most 127 and drops the rest,
    // so it undoes ConvertToWString for any bytes but loses code points U+0080 and above:
    // {'A', U+00E9, 'B'} => "AB".
    static std::string ConvertToString(const std::wstring& text);
    // UTF-8 => UTF-32; byte sequences that are not UTF-8 are left out: "a\xFF" "b" => L"ab".
    static std::wstring ConvertUTF8ToWString(const std::string& text);
    // UTF-32 => UTF-8; units that are not code points (surrogates, above 0x10FFFF, negative)
    // are left out.
    static std::string ConvertToUTF8String(const std::wstring& text);
    // Whether bytes[index] is not zero. The caller guarantees that the index is in range.
    static bool ToBoolean(const unsigned char* bytes, unsigned int index);
    // Upper-case hexadecimal, no prefix: 255 => "FF", 0 => "0".
    static std::string ConvertToHexFormattedStr(int value);
    // Decimal: 1234 => "1234", 0 => "0".
    static std::string ConvertToFormattedStr(int value);
    // Upper-case hexadecimal, wide: 4096 => L"1000", but 0 => L"" (empty).
    static std::wstring ConvertToHexFormattedWStr(int value);
};
