#include "platform/ReplacementFile.h"

#include "platform/ProcessInfo.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace qnl::platform {

namespace {

std::string folderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string hiddenNameIn(const std::string& folder)
{
    return (folder == "/" ? std::string() : folder) + "/.qnl-" + globallyUniqueString();
}

// Gives the unnamed file open at fd the name `name`; fails when something is there.
bool linkUnnamed(int fd, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Without /proc the descriptor itself can be linked, by a process allowed to.
    return errno == ENOENT && ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

} // namespace

ReplacementFile::~ReplacementFile()
{
    discard();
}

bool ReplacementFile::open(const std::string& path)
{
    discard();
    if (path.empty())
        return false;
    const std::string folder = folderOf(path);
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // The file system has no unnamed files: a hidden name, removed if the file is dropped.
        std::string name = hiddenNameIn(folder);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            m_tempName = std::move(name);
    }
    if (fd < 0)
        return false;
    m_fd = fd;
    m_path = path;
    return true;
}

bool ReplacementFile::commit()
{
    if (m_fd < 0)
        return false;
    bool placed = false;
    if (!m_tempName.empty()) {
        placed = ::rename(m_tempName.c_str(), m_path.c_str()) == 0;
        if (placed)
            m_tempName.clear();
    } else if (linkUnnamed(m_fd, m_path)) {
        placed = true;
    } else if (errno == EEXIST) {
        // Something is there: the file gets a hidden name first and is renamed over it.
        const std::string name = hiddenNameIn(folderOf(m_path));
        if (linkUnnamed(m_fd, name)) {
            placed = ::rename(name.c_str(), m_path.c_str()) == 0;
            if (!placed)
                ::unlink(name.c_str());
        }
    }
    ::close(m_fd);
    m_fd = -1;
    if (!placed)
        discard();
    return placed;
}

void ReplacementFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_tempName.empty())
        ::unlink(m_tempName.c_str());
    m_tempName.clear();
    m_path.clear();
}

} // namespace qnl::platform
