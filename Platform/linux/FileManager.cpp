/*
 * Queries, creates, copies and removes file system items, and builds absolute paths. Changing
 * calls answer false on failure and, if the caller passed an error, fill it with a POSIX code, the
 * path and the message text. They look at the item before acting, which settles codes such as
 * EEXIST or ENOENT up front. The fileExists queries follow symbolic links, whereas attributes,
 * copying and removal deal with the link itself.
 */
#include "platform/FileManager.h"

#include "platform/Seam.h"

#include <boost/filesystem.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace fs = boost::filesystem;

namespace qnl::platform {
namespace {

// A null error means that the caller wants only the bool.
void fail(std::optional<PlatformError>* error, int code, const std::string& path)
{
    if (error == nullptr)
        return;
    PlatformError e;
    e.domain = PlatformError::posixDomain;
    e.code = code;
    e.userInfo[PlatformError::pathKey] = path;
    e.userInfo[PlatformError::descriptionKey] = std::strerror(code);
    *error = std::move(e);
}

// The two categories accepted here carry errno values on Linux; a number from any other would be
// misread as one, so it becomes EIO.
int errnoOf(const boost::system::error_code& ec)
{
    return ec.category() == boost::system::generic_category() || ec.category() == boost::system::system_category()
               ? ec.value()
               : EIO;
}

// code is meaningful only after false: it is also set when the folder turns out to exist already.
bool makeOne(const std::string& path, int& code)
{
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    code = errno;
    struct stat st {};
    // Another process may have made it in the meantime; a folder there is what was asked for.
    if (code == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    return false;
}

} // namespace

bool FileManager::fileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool FileManager::fileExists(const std::string& path, bool& isDirectory)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    // Written only when the item exists; otherwise the caller's value stays as it was. A link to a
    // folder counts as a folder.
    isDirectory = S_ISDIR(st.st_mode);
    return true;
}

std::optional<FileAttributes> FileManager::attributesOfItem(const std::string& path)
{
    struct stat st {};
    // lstat lets a dangling link have attributes, although fileExists answers false for it. Pipes,
    // sockets and devices leave type at its default.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    FileAttributes attributes;
    if (S_ISREG(st.st_mode))
        attributes.type = FileAttributes::Type::Regular;
    else if (S_ISDIR(st.st_mode))
        attributes.type = FileAttributes::Type::Directory;
    else if (S_ISLNK(st.st_mode))
        attributes.type = FileAttributes::Type::SymbolicLink;
    attributes.size = static_cast<unsigned long long>(st.st_size);
    attributes.modificationTime = st.st_mtime;
    return attributes;
}

bool FileManager::createDirectory(const std::string& path, bool withIntermediateDirectories,
                                  std::optional<PlatformError>* error)
{
    if (path.empty()) {
        fail(error, ENOENT, path);
        return false;
    }
    int code = 0;
    if (!withIntermediateDirectories) {
        struct stat st {};
        // Any entry of this name is EEXIST here, even a folder or a dangling link; with
        // intermediate directories an existing folder is a success.
        if (::lstat(path.c_str(), &st) == 0) {
            fail(error, EEXIST, path);
            return false;
        }
        if (makeOne(path, code))
            return true;
        fail(error, code, path);
        return false;
    }
    // Each prefix in turn, so that the first one that cannot be a folder names the failure.
    std::vector<std::string> prefixes;
    // Searching from 1 skips the root slash: "/a/b" gives "/a" here and "/a/b" from the push
    // below. "a//b" also gives "a/", which the loop passes over because "a" has covered it.
    for (std::size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        prefixes.push_back(path.substr(0, pos));
    prefixes.push_back(path);
    for (const std::string& prefix : prefixes) {
        if (prefix.empty() || prefix.back() == '/')
            continue;
        struct stat st {};
        if (::stat(prefix.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            // With "/a/f/b", a regular file "/a/f" gives ENOTDIR; asking for "/a/f" itself gives
            // EEXIST. The error carries the full path either way.
            fail(error, prefix == path ? EEXIST : ENOTDIR, path);
            return false;
        }
        if (!makeOne(prefix, code)) {
            fail(error, code, path);
            return false;
        }
    }
    return true;
}

bool FileManager::copyItem(const std::string& source, const std::string& destination,
                           std::optional<PlatformError>* error)
{
    boost::system::error_code ec;
    // Not following links makes a dangling link at the destination count as taken.
    if (fs::exists(fs::symlink_status(destination, ec))) {
        fail(error, EEXIST, destination);
        return false;
    }
    const fs::file_status status = fs::symlink_status(source, ec);
    if (!fs::exists(status)) {
        fail(error, ENOENT, source);
        return false;
    }
    // Links are copied as links, at the top and inside a folder. A failure midway leaves behind
    // what was already copied.
    if (fs::is_directory(status))
        fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    else
        fs::copy(source, destination, fs::copy_options::copy_symlinks, ec);
    if (ec) {
        fail(error, errnoOf(ec), destination);
        return false;
    }
    return true;
}

bool FileManager::removeItem(const std::string& path, std::optional<PlatformError>* error)
{
    boost::system::error_code ec;
    // remove_all reports no error for a missing path, so absence has to be detected first.
    if (!fs::exists(fs::symlink_status(path, ec))) {
        fail(error, ENOENT, path);
        return false;
    }
    fs::remove_all(path, ec);
    if (ec) {
        fail(error, errnoOf(ec), path);
        return false;
    }
    return true;
}

FileUrl fileUrlWithPath(const std::string& path, bool isDirectory)
{
    if (!path.empty() && path.front() == '/')
        return FileUrl(path, isDirectory);
    std::string cwd(4096, '\0');
    // ERANGE only means that the buffer is too short: 4096 bytes become 8192, and so on. Other
    // errors fall back to the root folder.
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE)
            return FileUrl("/" + path, isDirectory);
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    // "x" becomes "/home/u/x" in "/home/u"; the root is a case of its own so that it gives "/x"
    // and not "//x".
    return FileUrl(path.empty() ? cwd : (cwd == "/" ? "/" + path : cwd + "/" + path), isDirectory);
}

std::string temporaryDirectory()
{
    // A relative TMPDIR would move every temporary name below the current folder: not set.
    std::optional<std::string> dir = Seam::getEnv("TMPDIR");
    std::string text = dir && !dir->empty() && dir->front() == '/' ? *dir : std::string("/tmp/");
    // Callers can append a name directly: "/var/tmp" becomes "/var/tmp/".
    if (text.back() != '/')
        text += '/';
    return text;
}

} // namespace qnl::platform
