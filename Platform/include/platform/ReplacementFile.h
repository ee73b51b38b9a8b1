#pragma once

// A new file that takes the place of whatever is at a path only once it is complete: until
// commit() nothing is visible at the path, and a writer that fails, or is killed, leaves the
// path as it was and nothing beside it.
//
// The file is made in the path's folder without a name where the file system allows it
// (O_TMPFILE), else under a hidden unique name that discard() and the destructor remove.
//
// Not thread-safe per object; distinct objects are independent.

#include <string>

namespace qnl::platform {

class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the file, empty, writable, with the permission bits a new file gets (0666 less the
    // umask), in the folder of `path`. False when it cannot be made there (no such folder, no
    // permission, ...).
    bool open(const std::string& path);
    // The open descriptor; -1 when not open. Stays owned by this object.
    int fd() const { return m_fd; }
    // Puts the file at the path, replacing a file or link that is there, in one step. False
    // (the path as it was, the file discarded) when it cannot be put there, for example when
    // a folder stands at the path. The descriptor is closed either way: whoever wrote through
    // it has checked its writes and its own close before.
    bool commit();
    // Drops the file; the path stays as it was.
    void discard();

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_tempName; // the hidden name when the file has one, else empty
};

} // namespace qnl::platform
