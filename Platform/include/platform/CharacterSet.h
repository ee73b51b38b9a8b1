#pragma once

// Unicode character classes used to take texts apart. Thread-safe.

namespace qnl::platform {

// Letters, marks and numbers (general categories L*, M* and N*): 'a', 'Z', 'é', '7', '²'
// are alphanumeric; ' ', '(', '-', '@', '.' are not.
bool isAlphanumeric(char32_t c);

// Decimal digits of any script (general category Nd): '0'..'9', '٣'; not '²' or 'Ⅷ'.
bool isDecimalDigit(char32_t c);

} // namespace qnl::platform
