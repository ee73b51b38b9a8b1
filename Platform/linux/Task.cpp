#include "platform/Task.h"

#include <cerrno>

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qnl::platform {
namespace {

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
#else
    (void)pid;
    return -1;
#endif
}

} // namespace

std::unique_ptr<Task> Task::launch(const std::string& path, const std::vector<std::string>& arguments,
                                   int* error)
{
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(path);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // glibc reports a failed exec (missing file, no permission) as the answer of posix_spawn.
    const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (error)
            *error = rc;
        return nullptr;
    }
    // The child is not reaped before we do, so its id cannot be reused before this open.
    const int pidfd = openPidfd(pid);
    return std::unique_ptr<Task>(new Task(pid, pidfd));
}

Task::~Task()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An ended child is reaped here rather than left behind as a zombie.
        pollEnded();
    }
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

bool Task::pollEnded()
{
    if (m_ended)
        return true;
    siginfo_t info{};
    const idtype_t type = m_pidfd >= 0 ? P_PIDFD : P_PID;
    const id_t id = m_pidfd >= 0 ? static_cast<id_t>(m_pidfd) : static_cast<id_t>(m_pid);
    int rc;
    do {
        rc = ::waitid(type, id, &info, WEXITED | WNOHANG | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // ECHILD: someone else reaped it (or the host ignores SIGCHLD); it has ended and
        // its status is lost.
        m_ended = true;
        m_status = 0;
        return true;
    }
    if (info.si_pid == 0)
        return false;
    // The exit status for CLD_EXITED, the signal number for CLD_KILLED and CLD_DUMPED.
    m_status = info.si_status;
    // Now reap it, once.
    siginfo_t reaped{};
    do {
        rc = ::waitid(type, id, &reaped, WEXITED);
    } while (rc < 0 && errno == EINTR);
    m_ended = true;
    return true;
}

bool Task::isRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !pollEnded();
}

int Task::terminationStatus()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return pollEnded() ? m_status : 0;
}

} // namespace qnl::platform
