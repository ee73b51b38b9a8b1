#include "FileAccess.h"

#include <fcntl.h>
#include <unistd.h>

namespace qnl::platform {

bool opensForReading(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace qnl::platform
