/*
 * Reads a whole regular file into memory up to a limit set by the caller, and tells how it went
 * through a status. The type is checked on the open descriptor, not on the path, so the file
 * examined is the one read. Bytes come back only with status Read; a failed or oversized read
 * clears what was gathered.
 */
#include "platform/RegularFile.h"

#include "FileDescriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnl::platform {

RegularFile readRegularFile(const std::string& path, std::size_t maxBytes)
{
    RegularFile result;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat could
    // reject it.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        // ENXIO: a socket, or a FIFO opened for writing only; neither is a file.
        result.status = errno == ENOENT || errno == ENOTDIR ? RegularFile::Status::Missing
                        : errno == ENXIO                    ? RegularFile::Status::NotRegular
                                                            : RegularFile::Status::Unreadable;
        result.error = errno;
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        result.status = RegularFile::Status::Unreadable;
        result.error = errno;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.status = RegularFile::Status::NotRegular;
        return result;
    }
    // The reported size is only a hint, as files in /proc report 0; the loop does its own
    // counting.
    if (st.st_size > 0 && static_cast<std::size_t>(st.st_size) <= maxBytes)
        result.bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.status = RegularFile::Status::Unreadable;
            result.error = errno;
            result.bytes.clear();
            return result;
        }
        if (n == 0)
            break;
        // The size held never exceeds maxBytes, so the subtraction cannot wrap.
        if (static_cast<std::size_t>(n) > maxBytes - result.bytes.size()) {
            result.status = RegularFile::Status::TooLarge;
            result.bytes.clear();
            result.bytes.shrink_to_fit();
            return result;
        }
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    result.status = RegularFile::Status::Read;
    return result;
}

} // namespace qnl::platform
