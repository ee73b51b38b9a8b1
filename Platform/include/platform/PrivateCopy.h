#pragma once

// A private copy of bytes for a library that reads its input by path only: the copy holds
// exactly the bytes given, and nothing another process does at the original path (replacing
// the file, planting a FIFO) changes what is read through path(). Nothing is left behind when
// the copy goes away, nor when the process is killed while it lives (where the system allows).
//
// Not thread-safe per object; distinct objects are independent.

#include <string>

namespace qnl::platform {

class PrivateCopy {
public:
    // Makes the copy; ready() is false when no private file could be made.
    explicit PrivateCopy(const std::string& bytes);
    ~PrivateCopy();
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    bool ready() const { return !m_path.empty(); }
    // A path that opens the copy for reading, valid while the object lives.
    const std::string& path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_folder; // a private folder to remove, when the copy had to be a named file
};

} // namespace qnl::platform
