/*
 * Starts children with posix_spawn or fork, reads their captured output from pipes and collects
 * their wait status. hasEnded, wait and the destructor all go through collect, which sets m_ended;
 * from then on the process id is neither waited for nor signalled. Captured output has to be
 * drained with readOutput before wait, because a child stuck on a full pipe does not end;
 * child::run keeps that order.
 */
#include "ChildProcess.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qnl::platform {

namespace {

// With -1 the child is later waited for by process id instead. The kernel marks the descriptor
// close-on-exec itself, so programs started later do not inherit it.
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

// Frees the file actions on every way out of spawn. ready keeps the destructor away from actions
// that were never initialised, and copying is ruled out because two copies would destroy the same
// actions.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    bool ready = false;
    SpawnActions() { ready = posix_spawn_file_actions_init(&actions) == 0; }
    ~SpawnActions()
    {
        if (ready)
            posix_spawn_file_actions_destroy(&actions);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

// A pipe whose read end stays with us; the write end goes to the child.
bool openPipe(FileDescriptor& readEnd, FileDescriptor& writeEnd)
{
    int ends[2];
    // Close-on-exec keeps the pipe ends out of other children; a write end held there would hide
    // the end of the output from readOutput. The copies that dup2 makes as descriptors 1 and 2 do
    // not carry the flag.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
    return true;
}

// The one decoding of a wait status.
Termination terminationOf(const siginfo_t& info)
{
    switch (info.si_code) {
    case CLD_EXITED:
        return {Termination::How::Exited, info.si_status};
    case CLD_KILLED:
    // A death with a core dump is still a death by signal, and si_status holds the signal number
    // in both cases.
    case CLD_DUMPED:
        return {Termination::How::Signalled, info.si_status};
    default:
        return {};
    }
}

} // namespace

int Termination::shellStatus() const
{
    switch (how) {
    case How::Exited:
        return number;
    case How::Signalled:
        // A child ended by SIGKILL, signal 9, gives 137.
        return 128 + number;
    case How::Unknown:
        break;
    }
    return -1;
}

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv, const Options& options,
                                                  int* error)
{
    const auto fail = [error](int code) {
        if (error)
            *error = code;
        return nullptr;
    };
    if (argv.empty() || argv.front().empty())
        return fail(ENOENT);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow the caller's strings, which outlive the spawn call. The null added after
    // the loop marks the end of the vector.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> environment;
    if (options.environment) {
        environment.reserve(options.environment->size() + 1);
        for (const std::string& entry : *options.environment)
            environment.push_back(const_cast<char*>(entry.c_str()));
        environment.push_back(nullptr);
    }
    char* const* envp = options.environment ? environment.data() : environ;

    // The write ends stay local and go when spawn returns. If this process kept one, its pipe
    // would never reach end of file.
    FileDescriptor outRead, outWrite, errRead, errWrite;
    SpawnActions setup;
    posix_spawn_file_actions_t* actions = nullptr;
    if (options.output != Output::Inherit) {
        if (!setup.ready)
            return fail(ENOMEM);
        actions = &setup.actions;
        if (!openPipe(outRead, outWrite))
            return fail(errno);
        if (options.output == Output::Separate && !openPipe(errRead, errWrite))
            return fail(errno);
        // When merged, descriptors 1 and 2 share one pipe, so both streams arrive in the order
        // they were written and errRead stays empty.
        const int errorTarget = options.output == Output::Separate ? errWrite.get() : outWrite.get();
        // The pipes are placed before standard input is opened, so that a pipe end that
        // happens to be descriptor 0 is copied before /dev/null takes its place.
        if (posix_spawn_file_actions_adddup2(actions, outWrite.get(), 1) != 0 ||
            posix_spawn_file_actions_adddup2(actions, errorTarget, 2) != 0 ||
            posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0) != 0)
            return fail(ENOMEM);
    }

    pid_t pid = 0;
    // The search uses the PATH of this process, even when options.environment hands the child a
    // different one.
    const bool search = options.searchPath && argv.front().find('/') == std::string::npos;
    // glibc reports a failed exec (missing file, no permission) as the answer of posix_spawn.
    const int rc = search ? ::posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp)
                          : ::posix_spawn(&pid, args[0], actions, nullptr, args.data(), envp);
    // The posix_spawn calls return the error number itself; errno is not where to look.
    if (rc != 0)
        return fail(rc);
    // The child is not reaped before we do, so its id cannot be reused before this open.
    std::unique_ptr<ChildProcess> child(new ChildProcess(pid, FileDescriptor(openPidfd(pid))));
    child->m_output = std::move(outRead);
    child->m_errorOutput = std::move(errRead);
    return child;
}

std::unique_ptr<ChildProcess> ChildProcess::fork(const std::function<int()>& body, int* error)
{
    const pid_t pid = ::fork();
    if (pid < 0) {
        if (error)
            *error = errno;
        return nullptr;
    }
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, which
    // would otherwise be written twice; body has to flush what it prints. Only the low eight bits
    // of its answer reach the parent, so 256 arrives as 0.
    if (pid == 0)
        ::_exit(body());
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, FileDescriptor(openPidfd(pid))));
}

ChildProcess::~ChildProcess()
{
    // An ended child is reaped here rather than left behind as a zombie.
    collect(false);
}

// True once the child has ended and m_termination is settled; false only when block is false and
// the child still runs. Repeated calls return at once, which is what keeps the reaping to one
// time.
bool ChildProcess::collect(bool block)
{
    if (m_ended)
        return true;
    const idtype_t type = m_pidfd ? P_PIDFD : P_PID;
    const id_t id = m_pidfd ? static_cast<id_t>(m_pidfd.get()) : static_cast<id_t>(m_pid);
    // Look first without reaping: until we reap it, its process id cannot be reused.
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(type, id, &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // ECHILD: someone else reaped it (or the host ignores SIGCHLD); it has ended and
        // its status is lost.
        m_ended = true;
        m_termination = {};
        return true;
    }
    // With WNOHANG, waitid also succeeds when no child has ended yet and then leaves si_pid at 0.
    if (info.si_pid == 0)
        return false;
    m_termination = terminationOf(info);
    // Now reap it, once.
    siginfo_t reaped{};
    do {
        // Needs no WNOHANG: the child is known to have ended, so this does not block.
        rc = ::waitid(type, id, &reaped, WEXITED);
    } while (rc < 0 && errno == EINTR);
    m_ended = true;
    return true;
}

bool ChildProcess::hasEnded()
{
    return collect(false);
}

const Termination& ChildProcess::wait()
{
    collect(true);
    return m_termination;
}

void ChildProcess::kill(int signal)
{
    if (!m_ended)
        ::kill(m_pid, signal);
}

bool ChildProcess::readOutput(std::string* output, std::string* errorOutput,
                              std::optional<std::chrono::steady_clock::time_point> deadline)
{
    char buffer[4096];
    while (m_output || m_errorOutput) {
        int timeout = -1;
        if (deadline) {
            const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       *deadline - std::chrono::steady_clock::now())
                                       .count();
            // Checked on every round, also after data came in, so a child that writes without
            // pause cannot outrun the deadline. Less than one millisecond left rounds down to 0
            // and counts as over.
            if (left <= 0)
                return false;
            // The cap makes the value fit an int. A poll that times out simply starts another
            // round: with 2500 ms left, a silent child is polled for about 1000, 1000 and 500 ms.
            timeout = static_cast<int>(std::min<long long>(left, 1000));
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (m_output)
            fds[count++] = {m_output.get(), POLLIN, 0};
        if (m_errorOutput)
            fds[count++] = {m_errorOutput.get(), POLLIN, 0};
        // Both pipes are watched together. Reading one to its end first could hang, with the child
        // blocked on the other one being full.
        const int ready = ::poll(fds, count, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            // A hang-up or an error sets revents too, without being asked for; the read below then
            // returns what is left, or reports the end.
            if (fds[i].revents == 0)
                continue;
            // Matched by descriptor and not by index: once standard output is closed, the error
            // pipe moves to index 0.
            const bool isOutput = fds[i].fd == m_output.get();
            FileDescriptor& which = isOutput ? m_output : m_errorOutput;
            std::string* text = isOutput ? output : errorOutput;
            const ssize_t n = ::read(which.get(), buffer, sizeof buffer);
            if (n > 0) {
                if (text)
                    text->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file or a real error closes this pipe, which is what ends the outer loop.
                // After EINTR the pipe stays open for the next round.
                which.reset();
            }
        }
    }
    return true;
}

namespace child {

Result run(const std::vector<std::string>& argv, bool capture)
{
    Result result;
    ChildProcess::Options options;
    options.output = capture ? ChildProcess::Output::Separate : ChildProcess::Output::Inherit;
    options.searchPath = true;
    const std::unique_ptr<ChildProcess> process = ChildProcess::spawn(argv, options, &result.startError);
    // status keeps its -1 here, and startError tells why nothing ran.
    if (!process)
        return result;
    process->readOutput(&result.output, &result.errorOutput);
    // Helper programs report like a shell: a child ended by signal N has status 128 + N.
    result.status = process->wait().shellStatus();
    return result;
}

} // namespace child

} // namespace qnl::platform
