#pragma once

// Named system facts in the form callers ask for them ("hw.cputype", "hw.model").
//
// Thread-safe: every call reads its source afresh (files through Seam, the kernel through
// Kernel.h) and keeps nothing.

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

// A text fact by name, as the bytes of its value followed by one zero byte (so the size of
// the value counts the terminator, and a fact whose text is empty has the size 1). The text
// is given as its source holds it, without a check for valid UTF-8, and may itself hold
// zero bytes. Nothing for an unknown name or when the fact cannot be told.
//   "machdep.cpu.brand_string": the value of the first "model name" line of /proc/cpuinfo
//       ("Intel(R) Core(TM) i7-4770HQ CPU @ 2.20GHz"); nothing when there is none, as on
//       most ARM machines.
//   "hw.model": /sys/class/dmi/id/product_name, one trailing line feed removed; nothing when
//       the machine has no DMI table.
//   "hw.machine": the kernel's machine name ("x86_64"); nothing when it is unknown.
std::optional<std::string> systemControlText(const std::string& name);

} // namespace qnl::platform
