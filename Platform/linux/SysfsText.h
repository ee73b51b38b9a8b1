#pragma once

// Reading the small text attributes of sysfs, shared by the device readers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qnl::platform::sysfs {

struct Attribute {
    int error = 0;                   // errno when the file exists but cannot be read
    std::optional<std::string> text; // contents without one trailing line feed; empty optional when absent
};

// Reads a whole attribute file. A missing file is absent, not an error.
Attribute read(const std::string& path);

// Hexadecimal text without prefix or sign ("046d", "0100"); empty optional when the text is
// not such a number or has more than maxBits significant bits.
std::optional<std::uint64_t> parseHex(const std::string& text, unsigned maxBits);

// Names in a folder, "." and ".." left out, in the order the system gives them. errno
// in `error` when it cannot be listed.
struct Listing {
    int error = 0;
    std::vector<std::string> names;
};
Listing list(const std::string& folder);

// True when path names a folder, following links.
bool isFolder(const std::string& path);

} // namespace qnl::platform::sysfs
