#include "ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qnl::platform::child {

namespace {

// Owns a pipe end; closes it on the way out.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    bool ready = false;
    SpawnSetup() { ready = posix_spawn_file_actions_init(&actions) == 0; }
    ~SpawnSetup()
    {
        if (ready)
            posix_spawn_file_actions_destroy(&actions);
    }
};

// Reads both pipes until each has closed.
void drain(Fd& out, Fd& err, Result& result)
{
    char buffer[4096];
    while (out.fd >= 0 || err.fd >= 0) {
        pollfd fds[2];
        nfds_t count = 0;
        if (out.fd >= 0)
            fds[count++] = {out.fd, POLLIN, 0};
        if (err.fd >= 0)
            fds[count++] = {err.fd, POLLIN, 0};
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            Fd& which = fds[i].fd == out.fd ? out : err;
            std::string& text = &which == &out ? result.output : result.errorOutput;
            const ssize_t n = ::read(which.fd, buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                which.reset();
        }
    }
}

} // namespace

Result run(const std::vector<std::string>& argv, bool capture)
{
    Result result;
    if (argv.empty() || argv.front().empty()) {
        result.startError = ENOENT;
        return result;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.ready) {
        result.startError = ENOMEM;
        return result;
    }
    Fd outRead, outWrite, errRead, errWrite;
    if (capture) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            result.startError = errno;
            return result;
        }
        outRead.fd = out[0];
        outWrite.fd = out[1];
        if (::pipe2(err, O_CLOEXEC) != 0) {
            result.startError = errno;
            return result;
        }
        errRead.fd = err[0];
        errWrite.fd = err[1];
        if (posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
            posix_spawn_file_actions_adddup2(&setup.actions, outWrite.fd, 1) != 0 ||
            posix_spawn_file_actions_adddup2(&setup.actions, errWrite.fd, 2) != 0) {
            result.startError = ENOMEM;
            return result;
        }
    }

    pid_t pid = 0;
    const bool search = argv.front().find('/') == std::string::npos;
    const int rc = search ? posix_spawnp(&pid, args[0], &setup.actions, nullptr, args.data(), environ)
                          : posix_spawn(&pid, args[0], &setup.actions, nullptr, args.data(), environ);
    if (rc != 0) {
        result.startError = rc;
        return result;
    }
    if (capture) {
        outWrite.reset();
        errWrite.reset();
        drain(outRead, errRead, result);
    }
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid) {
        if (WIFEXITED(status))
            result.status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.status = 128 + WTERMSIG(status);
    }
    return result;
}

} // namespace qnl::platform::child
