/*
 * Works on paths as text: expands a leading tilde, removes redundant parts, joins two pieces and
 * finds an extension. Only the tilde looks beyond the text, to HOME or the user database through
 * homeOf; the file system is not consulted, so symbolic links stay unresolved. Where a result
 * cannot be turned back into a PlatformString, the path functions return the path they were given,
 * and pathExtension an empty string.
 */
#include "platform/PathText.h"

#include "platform/Seam.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace qnl::platform {
namespace {

bool isAbsolute(const std::string& path)
{
    return !path.empty() && path.front() == '/';
}

// A home folder that is not an absolute path is none: the user's files would land below
// whatever folder the process happens to work in.
std::optional<std::string> homeOf(const std::string& user)
{
    if (user.empty()) {
        // An unset or empty HOME leaves the answer to the user database; a set one decides.
        if (std::optional<std::string> home = Seam::getEnv("HOME"); home && !home->empty())
            return isAbsolute(*home) ? home : std::nullopt;
    }
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 for "no fixed limit", hence the default size. An entry that does not
    // fit makes the lookup fail, and the home counts as unknown.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    const int rc = user.empty() ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                                : ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return std::nullopt;
    return std::string(found->pw_dir);
}

} // namespace

// Unlike homeOf, this does not turn to the user database: an unset, empty or relative HOME gives
// nothing.
std::optional<std::string> homeFromEnvironment()
{
    std::optional<std::string> home = Seam::getEnv("HOME");
    if (!home || !isAbsolute(*home))
        return std::nullopt;
    return home;
}

PlatformString expandingTildeInPath(const PlatformString& path)
{
    const std::string text = path.utf8();
    if (text.empty() || text.front() != '~')
        return path;
    const std::size_t slash = text.find('/');
    // For "~ann/x" the slash is at 4, so three characters, "ann", are taken; for "~/x" it is at 1
    // and the user is empty, meaning the current one.
    const std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::optional<std::string> home = homeOf(user);
    if (!home)
        return path;
    std::string rest = slash == std::string::npos ? std::string() : text.substr(slash);
    // The rest brings its own slash, so "/home/ann/" and "/x" must not meet as "/home/ann//x".
    while (home->size() > 1 && home->back() == '/')
        home->pop_back();
    // A home of "/" would double the slash before "/x"; for a bare "~" it has to stay, or the
    // result would be empty.
    if (*home == "/" && !rest.empty())
        home->clear();
    std::optional<PlatformString> expanded = PlatformString::fromUTF8(*home + rest);
    return expanded ? *expanded : path;
}

// Reduces the path part by part: "/a/./b//../c" becomes "/a/c". In a relative path ".." is kept,
// so "a/../b" is unchanged, because only an absolute path has a known root to climb towards.
PlatformString standardizingPath(const PlatformString& path)
{
    const std::string text = expandingTildeInPath(path).utf8();
    if (text.empty())
        return PlatformString();
    const bool absolute = text.front() == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(start, end - start);
        if (part.empty() || part == ".") {
            // nothing
        } else if (part == ".." && absolute) {
            // At the root there is nothing left to remove, so "/../a" becomes "/a".
            if (!parts.empty())
                parts.pop_back();
        } else {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    // Only a relative path made of nothing but "." and slashes, such as "./", gets here empty.
    if (out.empty())
        out = ".";
    std::optional<PlatformString> result = PlatformString::fromUTF8(out);
    return result ? *result : path;
}

PlatformString appendingPathComponent(const PlatformString& path, const PlatformString& component)
{
    std::string left = path.utf8();
    std::string right = component.utf8();
    // One character always stays, so "/" survives as the root; "a//" and "/b" join as "a/b", "/"
    // and "b" as "/b".
    while (left.size() > 1 && left.back() == '/')
        left.pop_back();
    std::size_t skip = 0;
    while (skip < right.size() && right[skip] == '/')
        ++skip;
    right.erase(0, skip);
    std::string out;
    if (left.empty())
        out = right;
    else if (right.empty())
        out = left;
    else
        out = left == "/" ? "/" + right : left + "/" + right;
    std::optional<PlatformString> result = PlatformString::fromUTF8(out);
    return result ? *result : path;
}

PlatformString pathExtension(const PlatformString& path)
{
    std::u32string text = path.codePoints();
    while (text.size() > 1 && text.back() == U'/')
        text.pop_back();
    const std::size_t slash = text.rfind(U'/');
    const std::size_t start = slash == std::u32string::npos ? 0 : slash + 1;
    const std::size_t dot = text.rfind(U'.');
    // A dot before the last slash belongs to a folder: "/a.d/file" has no extension. A leading dot
    // does count, so ".profile" gives "profile".
    if (dot == std::u32string::npos || dot < start)
        return PlatformString();
    std::optional<PlatformString> extension = PlatformString::fromCodePoints(text.substr(dot + 1));
    return extension ? *extension : PlatformString();
}

} // namespace qnl::platform
