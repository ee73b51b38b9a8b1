#pragma once

// Whether the calling process may open a file for reading.
//
// Thread-safe: works on the file system alone.

#include <string>

namespace qnl::platform {

// True when the entry at path is a regular file that opens for reading; it is closed again at
// once and nothing is read. A folder, FIFO, socket or device answers false, and without
// waiting: whoever reads the file next would block on it or fail. Symbolic links are
// followed.
bool opensForReading(const std::string& path);

} // namespace qnl::platform
