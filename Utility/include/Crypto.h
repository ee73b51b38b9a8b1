#pragma once

// The hash behind the system and client identifiers. Internal to the library.
//
// Jenkins one-at-a-time in unsigned 32-bit arithmetic, with one rule of its own: each byte
// is read as a signed 8-bit number and widened with its sign before it is added, so the
// bytes 0x80 to 0xFF add 0xFFFFFF80 to 0xFFFFFFFF. Identifiers already stored depend on
// that rule; it must not change.
//   "abc" => 3977453403      "\xE9" => 1083721983      "" => 0
// Pure functions; thread-safe.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quenlar {
namespace Crypto {

std::uint32_t oneAtATimeHash(const void* data, std::size_t size);
inline std::uint32_t oneAtATimeHash(const std::string& bytes)
{
    return oneAtATimeHash(bytes.data(), bytes.size());
}

// The hash as decimal digits, one wide unit per digit: no sign, no leading zeros.
std::wstring decimalText(std::uint32_t hash);

} // namespace Crypto
} // namespace Quenlar
