#pragma once

// Reading a file that someone else wrote, whatever stands at its path.
//
// Thread-safe: works on the file system alone.

#include <cstddef>
#include <limits>
#include <string>

namespace qnl::platform {

struct RegularFile {
    enum class Status {
        Read,       // bytes holds the whole file
        Missing,    // nothing at the path (or a dangling link)
        NotRegular, // a folder, FIFO, socket or device: never opened for reading, never waited on
        Unreadable, // exists but cannot be opened or read; error holds the errno
        TooLarge,   // larger than the caller's limit; nothing kept
    };
    Status status = Status::Missing;
    int error = 0;
    std::string bytes;

    bool read() const { return status == Status::Read; }
};

// Reads the whole file at path. The open never blocks (a FIFO without a writer, a device that
// would wait), and what is not a regular file once opened is NotRegular. Links are followed.
// Reading stops at maxBytes + 1, so a huge or endless file costs at most that much.
RegularFile readRegularFile(const std::string& path,
                            std::size_t maxBytes = std::numeric_limits<std::size_t>::max() - 1);

} // namespace qnl::platform
