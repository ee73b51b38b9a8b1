/*
 * Formats long values by taking remainders, which yields the least significant digit first. The
 * buffer form writes the digits in that order and reverses them at the end, while the string form
 * inserts each one at the front. Narrow and wide entry points share both templates and differ in
 * the digit table they pass.
 */
#include "itoa.h"

#include <algorithm>

namespace {

const char narrowDigits[] = "0123456789ABCDEF";
const wchar_t wideDigits[] = L"0123456789ABCDEF";

bool baseInRange(int base)
{
    return base >= 2 && base <= 16;
}

// The magnitude in unsigned arithmetic, so that LONG_MIN has one too.
unsigned long magnitude(long value)
{
    return value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
}

template <typename Char>
int formatInto(long value, Char* buffer, unsigned long size, int base, const Char* digits)
{
    if (size == 0 || !baseInRange(base))
        return -1;
    if (value == 0) {
        buffer[0] = Char(0);
        return 0;
    }
    const auto b = static_cast<unsigned long>(base);
    unsigned long rest = magnitude(value);
    unsigned long i = 0;
    for (;;) {
        buffer[i] = digits[rest % b];
        // A unit must be left for the sign or terminator: 123 with size 3 fails at i = 2, just
        // after '1' is written.
        if (i + 1 >= size)
            return -1;
        rest /= b;
        ++i;
        if (rest == 0)
            break;
    }
    if (value < 0) {
        buffer[i] = Char('-');
        if (i + 1 >= size)
            return -1;
        ++i;
    }
    buffer[i] = Char(0);
    // The terminator at i stays outside the reversal, and the sign moves to the front: "321-"
    // becomes "-123".
    std::reverse(buffer, buffer + i);
    return 0;
}

template <typename Text>
Text formatText(long value, int base, const typename Text::value_type* digits)
{
    Text out;
    if (!baseInRange(base))
        return out;
    const auto b = static_cast<unsigned long>(base);
    unsigned long rest = magnitude(value);
    // The body runs before the test, so zero still yields one digit.
    do {
        out.insert(out.begin(), digits[rest % b]);
        rest /= b;
    } while (rest != 0);
    if (value < 0)
        out.insert(out.begin(), typename Text::value_type('-'));
    return out;
}

} // namespace

int longtoa(long value, char* buffer, unsigned long size, int base)
{
    return formatInto(value, buffer, size, base, narrowDigits);
}

int longtoa(long value, wchar_t* buffer, unsigned long size, int base)
{
    return formatInto(value, buffer, size, base, wideDigits);
}

std::string longtostr(long value, int base)
{
    return formatText<std::string>(value, base, narrowDigits);
}

std::wstring longtowstr(long value, int base)
{
    if (value == 0)
        return std::wstring();
    return formatText<std::wstring>(value, base, wideDigits);
}
