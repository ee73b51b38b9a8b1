#include "Crypto.h"

namespace Quenlar {
namespace Crypto {

std::uint32_t oneAtATimeHash(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const signed char*>(data);
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // int8 -> int32 -> uint32: sign extension, then the modulo-2^32 view of it.
        h += static_cast<std::uint32_t>(static_cast<std::int32_t>(bytes[i]));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

std::wstring decimalText(std::uint32_t hash)
{
    const std::string digits = std::to_string(hash);
    return std::wstring(digits.begin(), digits.end());
}

} // namespace Crypto
} // namespace Quenlar
