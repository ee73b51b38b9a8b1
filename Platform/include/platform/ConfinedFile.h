#pragma once

// Writing a file whose name comes from outside (an archive entry, say) below a folder,
// with the guarantee that nothing outside that folder is created, truncated or written:
// whatever the name holds ("..", a leading "/", repeated separators) and whatever is
// already in the folder (symbolic links to elsewhere, hard links, FIFOs, devices).
//
// Not thread-safe per object; distinct objects are independent.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qnl::platform {

class ConfinedFileWriter {
public:
    enum class Status {
        Opened,
        Refused, // the name would reach outside the folder, or the target is not a plain file
        Failed,  // the folder, a parent or the file could not be opened or created
    };

    ConfinedFileWriter() = default;
    ~ConfinedFileWriter();
    ConfinedFileWriter(const ConfinedFileWriter&) = delete;
    ConfinedFileWriter& operator=(const ConfinedFileWriter&) = delete;

    // Opens `folder`/`relative` for writing, created when missing; an existing file is
    // written over and keeps only what was written once closed (the destructor closes too). `relative` is split at "/";
    // empty and "." components are skipped, a ".." component is refused, every parent must
    // already exist as a real folder (a symbolic link is refused, nothing is created on the
    // way), and the last component must be absent or a plain file with no other hard link.
    // `folder` itself is the caller's and is followed as given ("" means "/").
    Status open(const std::string& folder, const std::string& relative);

    // Writes all of it; false on an error (the file stays open, what was written stays).
    bool write(const char* data, std::size_t size);
    // Cuts the file to what was written and closes it; false when it was not open or either
    // reported an error.
    bool close();
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::uint64_t m_oldSize = 0;
    std::uint64_t m_written = 0;
};

} // namespace qnl::platform
