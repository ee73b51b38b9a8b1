#pragma once

// Whether the calling process may open a file for reading.
//
// Thread-safe: works on the file system alone.

#include <string>

namespace qnl::platform {

// True when the entry at path opens for reading; it is closed again at once and nothing is
// read. The open does not wait: a FIFO without a writer, or a device that would block,
// answers at once instead of holding the caller. Symbolic links are followed.
bool opensForReading(const std::string& path);

} // namespace qnl::platform
