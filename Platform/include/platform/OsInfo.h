#pragma once

// Name and version of the operating system, from os-release(5) and the kernel.
//
// Thread-safe (reads files through Seam, the kernel through Kernel.h).

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qnl::platform {

// KEY=value lines of an os-release file, values unquoted: PRETTY_NAME="Debian GNU/Linux 12"
// => {"PRETTY_NAME", "Debian GNU/Linux 12"}. Comments, blank and malformed lines are skipped.
std::map<std::string, std::string> parseOsRelease(std::string_view text);

// parseOsRelease of the file at path (os-release, machine-info); nothing when no regular file
// of at most 1 MiB can be read there. Never waits: a FIFO at path is no file.
std::optional<std::map<std::string, std::string>> readOsReleaseFile(const std::string& path);

// PRETTY_NAME of /etc/os-release (else, when that is no readable file, /usr/lib/os-release),
// else its NAME, else the
// kernel's name ("Linux").
std::string osName();

// VERSION_ID followed by the kernel release: "12 (kernel 6.1.0-18-amd64)"; the kernel part
// alone, "kernel 6.1.0-18-amd64", when the release file has no VERSION_ID.
std::string osVersion();

} // namespace qnl::platform
