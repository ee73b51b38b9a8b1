#include "platform/PrivateCopy.h"

#include "FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnl::platform {
namespace {

// An anonymous memory file, named through /proc: it has no directory entry, so a killed
// process leaves nothing behind.
FileDescriptor anonymousCopy(const std::string& bytes, std::string& path)
{
    FileDescriptor fd(::memfd_create("qnl-private-copy", MFD_CLOEXEC));
    if (!fd || writeFully(fd.get(), bytes.data(), bytes.size()) != bytes.size())
        return FileDescriptor();
    path = "/proc/self/fd/" + std::to_string(fd.get());
    // /proc may be missing (some containers); the copy is usable only when the path opens.
    FileDescriptor probe(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!probe) {
        path.clear();
        return FileDescriptor();
    }
    return fd;
}

std::string temporaryRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] == '/')
        return tmp;
    return "/tmp";
}

} // namespace

PrivateCopy::PrivateCopy(const std::string& bytes)
{
    FileDescriptor fd = anonymousCopy(bytes, m_path);
    if (fd) {
        m_fd = fd.release();
        return;
    }
    // Without /proc: a file in a folder that only this user can enter.
    std::string pattern = temporaryRoot() + "/qnl-copy-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        return;
    m_folder = buffer.data();
    const std::string file = m_folder + "/copy";
    FileDescriptor named(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!named || writeFully(named.get(), bytes.data(), bytes.size()) != bytes.size()) {
        ::unlink(file.c_str());
        ::rmdir(m_folder.c_str());
        m_folder.clear();
        return;
    }
    m_path = file;
}

PrivateCopy::~PrivateCopy()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_folder.empty()) {
        ::unlink(m_path.c_str());
        ::rmdir(m_folder.c_str());
    }
}

} // namespace qnl::platform
