/*
 * Sorts code points by their Unicode general category, using ICU: letters, marks and numbers of
 * every kind are alphanumeric.
 */
#include "platform/CharacterSet.h"

#include <unicode/uchar.h>

namespace qnl::platform {

bool isAlphanumeric(char32_t c)
{
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isDecimalDigit(char32_t c)
{
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

} // namespace qnl::platform
