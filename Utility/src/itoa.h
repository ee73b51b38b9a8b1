#pragma once

// Integer formatters over the digit table "0123456789ABCDEF" (internal to the library).
//
// The contract is a non-negative value and a base from 2 to 16: digits without prefix,
// sign, padding or grouping. Outside it the formatters still stay inside their table and
// their buffer and always end: a base outside 2..16 gives an empty text (longtoa: -1,
// nothing written), and a negative value gives "-" followed by the digits of its magnitude.
// Reentrant, no shared state.

#include <string>

// Writes the digits of value and a terminating zero into buffer (size counts units of the
// buffer's own type). 0 gives the empty text. Answers 0, or -1 when the digits and the
// terminator do not fit; the buffer then holds digits least significant first, with no
// terminator. A size of 0 writes nothing and answers -1.
//   longtoa(123, buf, 4, 10) => 0, "123";  longtoa(123, buf, 3, 10) => -1
int longtoa(long value, char* buffer, unsigned long size, int base);
int longtoa(long value, wchar_t* buffer, unsigned long size, int base);

// 0 gives "0".
std::string longtostr(long value, int base);
// 0 gives the empty wide string.
std::wstring longtowstr(long value, int base);
