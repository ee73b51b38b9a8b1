/*
 * Reads single attribute files, parses their hexadecimal text and lists folders. Failures travel
 * as errno values inside the results, so callers can tell an absent attribute from an unreadable
 * one. An empty file gives an empty text, which differs from no text.
 */
#include "SysfsText.h"

#include "FileDescriptor.h"
#include "PlainText.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnl::platform::sysfs {
namespace {

// Attributes are a page at most; anything larger is not an attribute worth keeping whole.
constexpr std::size_t kMaxAttribute = 64 * 1024;

} // namespace

Attribute read(const std::string& path)
{
    Attribute result;
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno != ENOENT)
            result.error = errno;
        return result;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = errno;
            return result;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked after each append, so a longer file is cut here without an error.
        if (text.size() >= kMaxAttribute)
            break;
    }
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    result.text = std::move(text);
    return result;
}

std::optional<std::uint64_t> parseHex(const std::string& text, unsigned maxBits)
{
    if (text.empty() || maxBits == 0 || maxBits > 64)
        return std::nullopt;
    // Shifting a 64-bit value by 64 is undefined, hence the separate case; maxBits 16 gives a
    // limit of 0xffff.
    const std::uint64_t limit = maxBits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << maxBits) - 1;
    const std::optional<std::uint64_t> value = parseNumber<std::uint64_t>(text, 16);
    if (!value || *value > limit)
        return std::nullopt;
    return value;
}

Listing list(const std::string& folder)
{
    Listing result;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        result.error = errno;
        return result;
    }
    for (;;) {
        // readdir returns null both at the end and on failure; only errno, cleared before each
        // call, tells them apart. Names gathered before a failure stay in the result.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0)
                result.error = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            result.names.push_back(name);
    }
    ::closedir(dir);
    return result;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace qnl::platform::sysfs
