#include "platform/ConfinedFile.h"

#include "FileDescriptor.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnl::platform {

namespace {

std::vector<std::string> components(const std::string& relative)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= relative.size()) {
        std::string::size_type end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        std::string part = relative.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

} // namespace

ConfinedFileWriter::~ConfinedFileWriter()
{
    close();
}

ConfinedFileWriter::Status ConfinedFileWriter::open(const std::string& folder, const std::string& relative)
{
    close();
    const std::vector<std::string> parts = components(relative);
    if (parts.empty())
        return Status::Refused;
    for (const std::string& part : parts)
        if (part == "..")
            return Status::Refused;

    FileDescriptor dir(::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return Status::Failed;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        // O_NOFOLLOW: a parent that is a symbolic link could lead anywhere.
        const int next = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return errno == ELOOP || errno == ENOTDIR ? Status::Refused : Status::Failed;
        dir.reset(next);
    }

    // No O_TRUNC yet: the target is checked first. O_NONBLOCK keeps a FIFO from blocking the open.
    FileDescriptor file(::openat(dir.get(), parts.back().c_str(),
                     O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (file.get() < 0)
        return errno == ELOOP || errno == ENXIO || errno == EISDIR ? Status::Refused : Status::Failed;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return Status::Failed;
    // A second hard link would carry the data to a name that may lie outside the folder.
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1)
        return Status::Refused;
    // The file is not emptied here: what is written goes over the old bytes, and close() cuts
    // the file to what was written. ext4 takes a truncation to zero as the sign of a file
    // being replaced and flushes its data at close, which made every extraction onto a file
    // (a fresh one included, if truncated) wait for the disk.
    // O_NONBLOCK stays: on a regular file it changes nothing.
    m_fd = file.release();
    m_oldSize = static_cast<std::uint64_t>(st.st_size);
    m_written = 0;
    return Status::Opened;
}

bool ConfinedFileWriter::write(const char* data, std::size_t size)
{
    if (m_fd < 0)
        return false;
    const std::size_t written = writeFully(m_fd, data, size);
    m_written += written;
    return written == size;
}

bool ConfinedFileWriter::close()
{
    if (m_fd < 0)
        return false;
    const int fd = m_fd;
    m_fd = -1;
    // The rest of the old contents goes: the file holds what was written, and only that.
    const bool cut = m_written >= m_oldSize || ::ftruncate(fd, static_cast<off_t>(m_written)) == 0;
    const bool closed = ::close(fd) == 0;
    return cut && closed;
}

} // namespace qnl::platform
