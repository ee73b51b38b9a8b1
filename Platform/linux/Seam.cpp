/*
 * Maps absolute system paths and environment lookups onto the values held in overrides(), falling
 * back to the real root and the process environment.
 */
#include "platform/Seam.h"

#include "platform/Overrides.h"

#include <cstdlib>

namespace qnl::platform {

const std::string& Seam::root()
{
    static const std::string slash = "/";
    const std::string& root = overrides().root;
    return root.empty() ? slash : root;
}

// With root "/tmp/r" or "/tmp/r/", "/etc/passwd" becomes "/tmp/r/etc/passwd".
std::string Seam::path(const std::string& absolute)
{
    const std::string& base = root();
    if (base == "/")
        return absolute;
    if (!absolute.empty() && absolute.front() == '/')
        return (base.back() == '/' ? base.substr(0, base.size() - 1) : base) + absolute;
    return base + (base.back() == '/' ? "" : "/") + absolute;
}

std::optional<std::string> Seam::getEnv(const std::string& name)
{
    const std::optional<std::map<std::string, std::string>>& table = overrides().environment;
    // A table replaces the environment entirely: a name it lacks is unset, even if the process has
    // it.
    if (table) {
        auto it = table->find(name);
        if (it == table->end())
            return std::nullopt;
        return it->second;
    }
    if (const char* value = std::getenv(name.c_str()))
        return std::string(value);
    return std::nullopt;
}

} // namespace qnl::platform
