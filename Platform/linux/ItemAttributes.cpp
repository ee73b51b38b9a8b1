/*
 * Reads an item's modification time in whole seconds through lstat, so a symbolic link reports its
 * own time, not its target's.
 */
#include "ItemAttributes.h"

#include <sys/stat.h>

namespace qnl::platform {

std::optional<ItemAttributes> attributesOfItem(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    ItemAttributes attributes;
    attributes.modificationSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return attributes;
}

} // namespace qnl::platform
