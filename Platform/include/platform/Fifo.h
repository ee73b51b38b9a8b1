#pragma once

// Named pipes (FIFOs) in shared folders, handled so that neither end can be turned
// against another file: a writer writes only into a FIFO, never through a symbolic link,
// and a reader reads only from the FIFO it created itself.
//
// Results are 0 on success or an errno value; errors of the checks below have their own
// negative codes. Every call completes at once except Fifo::openForReading, which blocks
// until a writer opens the FIFO.
//
// Thread-safe: no shared state; an open end (FifoEnd) belongs to one thread at a time.

#include <cstddef>
#include <string>

namespace qnl::platform {

// Which file a created FIFO is, so that the reader can check what it opened.
struct FifoIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
};

// One open end of a FIFO; closed when the object goes away.
class FifoEnd {
public:
    FifoEnd() = default;
    ~FifoEnd();
    FifoEnd(const FifoEnd&) = delete;
    FifoEnd& operator=(const FifoEnd&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // One write call of the whole buffer; 0 or the errno value. A reader that has gone
    // away gives EPIPE, never SIGPIPE.
    int writeOnce(const void* data, size_t size);
    // One read call of at most `capacity` bytes (retried only when interrupted). The number
    // of bytes read (0 at end of file), or -1 with *error set.
    long readOnce(void* buffer, size_t capacity, int* error);
    void close();

private:
    friend class Fifo;
    int m_fd = -1;
};

class Fifo {
public:
    // The entry at the path is not a FIFO (writer) / not the FIFO this process created (reader).
    static constexpr int kNotAFifo = -1;
    static constexpr int kNotOurs = -2;

    // Whether any entry is at the path, a dangling link included.
    static bool entryExists(const std::string& path);
    // Removes the entry itself (a link, not what it points to); an empty folder too.
    static int removeEntry(const std::string& path);
    // mkfifo with the mode as given (the process umask applies); *identity is the new FIFO.
    static int create(const std::string& path, unsigned int mode, FifoIdentity* identity);
    // Opens write-only without blocking and without following a link. ENXIO when nobody has
    // the FIFO open for reading, ELOOP for a link, kNotAFifo when the entry is another file
    // (it is closed again without being written).
    static int openForWriting(const std::string& path, FifoEnd& end);
    // Opens read-only, blocking until a writer opens it, without following a link; then
    // checks that the file opened is the FIFO `identity` names and that this process's
    // user owns it (kNotOurs otherwise, closed again).
    static int openForReading(const std::string& path, const FifoIdentity& identity, FifoEnd& end);
};

} // namespace qnl::platform
