#include "platform/FileAccess.h"

#include "FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace qnl::platform {

bool opensForReading(const std::string& path)
{
    // O_NONBLOCK: a FIFO without a writer answers at once instead of holding the caller.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    return fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace qnl::platform
