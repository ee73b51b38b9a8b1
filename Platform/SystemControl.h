#pragma once

// Named system facts in the form callers ask for them ("hw.cputype").
//
// Thread-safe.

#include <cstdint>
#include <optional>
#include <string>

namespace qnl::platform {

// CPU type codes as the suite's callers know them.
constexpr int32_t kCpuTypeX86 = 7;
constexpr int32_t kCpuTypeX86_64 = 0x01000007;
constexpr int32_t kCpuTypeArm = 12;
constexpr int32_t kCpuTypeArm64 = 0x0100000C;

// A 32-bit fact by name; nothing for an unknown name or when the fact cannot be told.
//   "hw.cputype": from the kernel's machine name (x86_64 => kCpuTypeX86_64, i686 => kCpuTypeX86,
//                 aarch64 => kCpuTypeArm64, armv7l => kCpuTypeArm).
std::optional<int32_t> systemControlInt32(const std::string& name);

} // namespace qnl::platform
