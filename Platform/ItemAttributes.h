#pragma once

// Attributes of a file-system item, as the file manager reports them.
// Thread-safe: every call is independent and keeps nothing.

#include <cstdint>
#include <optional>
#include <string>

namespace qnl::platform {

struct ItemAttributes {
    // Last modification, seconds since 1970-01-01 00:00:00 UTC.
    std::int64_t modificationSeconds = 0;
};

// The item's own attributes: a symbolic link is described, not followed.
// Empty when the item cannot be examined (missing, no permission on a parent...).
std::optional<ItemAttributes> attributesOfItem(const std::string& path);

} // namespace qnl::platform
