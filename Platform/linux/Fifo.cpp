/*
 * Creates named pipes, opens either end and passes bytes through them with one read or write per
 * call. A FifoEnd owns the descriptor and closes it when it is destroyed or opened again. For
 * reading, the order matters: create can record the device and inode of the new pipe, and
 * openForReading then accepts only that same object. Failures come back as errno values or as the
 * kNotAFifo and kNotOurs codes.
 */
#include "platform/Fifo.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnl::platform {

FifoEnd::~FifoEnd()
{
    close();
}

void FifoEnd::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int FifoEnd::writeOnce(const void* data, size_t size)
{
    if (m_fd < 0)
        return EBADF;
    // A reader that goes away between our open and our write would raise SIGPIPE, whose
    // default action ends the whole process. Keep it from this thread for the one write and
    // consume the signal this write caused, so that the failure is only an answer (EPIPE).
    sigset_t pipeOnly;
    sigset_t previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // A SIGPIPE that was pending before the write has another cause; consuming it below would lose
    // it.
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t n = ::write(m_fd, data, size);
    const int error = n < 0 ? errno : 0;
    if (error == EPIPE && !alreadyPending) {
        // The zero timeout returns at once if nothing is pending. This must run before the old
        // mask is restored, or SIGPIPE would be delivered at that moment.
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

long FifoEnd::readOnce(void* buffer, size_t capacity, int* error)
{
    if (m_fd < 0) {
        if (error)
            *error = EBADF;
        return -1;
    }
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, capacity);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && error)
        *error = errno;
    // 0 means that the pipe is empty and no writer is left; *error is set only together with -1.
    return static_cast<long>(n);
}

bool Fifo::entryExists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

int Fifo::removeEntry(const std::string& path)
{
    return std::remove(path.c_str()) == 0 ? 0 : errno;
}

int Fifo::create(const std::string& path, unsigned int mode, FifoIdentity* identity)
{
    if (::mkfifo(path.c_str(), static_cast<mode_t>(mode)) != 0)
        return errno;
    if (identity) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            return errno;
        identity->device = static_cast<unsigned long long>(info.st_dev);
        identity->inode = static_cast<unsigned long long>(info.st_ino);
    }
    return 0;
}

int Fifo::openForWriting(const std::string& path, FifoEnd& end)
{
    end.close();
    // Without a reader this fails with ENXIO instead of waiting. The descriptor stays
    // non-blocking, so writing to a full pipe fails with EAGAIN.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        ::close(fd);
        return kNotAFifo;
    }
    end.m_fd = fd;
    return 0;
}

int Fifo::openForReading(const std::string& path, const FifoIdentity& identity, FifoEnd& end)
{
    end.close();
    int fd;
    do {
        // Waits until a writer opens the pipe; a signal handler may interrupt that wait, hence the
        // loop.
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    struct stat info {};
    // Asked of the open descriptor rather than the path, so the answer holds for the very object
    // that will be read.
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode) || info.st_uid != ::geteuid()
        || static_cast<unsigned long long>(info.st_dev) != identity.device
        || static_cast<unsigned long long>(info.st_ino) != identity.inode) {
        ::close(fd);
        return kNotOurs;
    }
    end.m_fd = fd;
    return 0;
}

} // namespace qnl::platform
