#pragma once

// Child processes of this process: the one place where a child is started, its output read,
// its end waited for and its wait status decoded. Task, the helper programs of the backends
// and the test launchers all start their children here.

#include "FileDescriptor.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qnl::platform {

// How a child ended. Each caller turns this into the number its own interface promises.
struct Termination {
    enum class How {
        Exited,    // number is the exit status
        Signalled, // number is the signal that ended it
        Unknown,   // it ended, but its status was collected elsewhere (or SIGCHLD is ignored)
    };
    How how = How::Unknown;
    int number = 0;

    // As a shell's "$?" tells it: the exit status, or 128 + the signal number; -1 when unknown.
    int shellStatus() const;
};

// One started child, owned: its status is collected exactly once, by this object.
// Not thread-safe: one thread at a time (Task adds the lock for its shared objects).
class ChildProcess {
public:
    enum class Output {
        Inherit,  // the child shares this process's standard streams
        Separate, // standard output and standard error each into a pipe of their own
        Merged,   // standard output and standard error into one pipe, read as output
    };
    struct Options {
        // Captured output (Separate, Merged) also gives the child /dev/null as standard input.
        Output output = Output::Inherit;
        // argv[0] without a "/" is looked for on PATH; otherwise it is the program's path.
        bool searchPath = false;
        // "NAME=value" entries in place of this process's environment; null: inherit it.
        const std::vector<std::string>* environment = nullptr;
    };

    // Starts argv[0] with argv as its argument vector. Null when it cannot be started; *error
    // (when given) then holds the errno value (a missing or non-executable program included).
    static std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv, const Options& options,
                                               int* error = nullptr);
    // Runs body in a forked copy of this process, which then exits with body's answer. For
    // test harnesses: only the forking thread goes on in the copy.
    static std::unique_ptr<ChildProcess> fork(const std::function<int()>& body, int* error = nullptr);

    // Reaps a child that has ended; one that still runs is left to run on, neither stopped
    // nor waited for.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int processId() const { return m_pid; }

    // Reads the captured output into *output and *errorOutput (either may be null: read and
    // dropped) until the child has closed it. With a deadline, false when the deadline came
    // first (the pipes stay open); true once everything was read (at once without capture).
    bool readOutput(std::string* output, std::string* errorOutput,
                    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

    // Whether the child has ended, without blocking and without reaping it before it has;
    // once it has ended it is reaped, once, and termination() holds how.
    bool hasEnded();
    // Blocks until the child has ended; then as hasEnded().
    const Termination& wait();
    // How the child ended; meaningful once hasEnded() answered true.
    const Termination& termination() const { return m_termination; }
    // Sends a signal to a child not yet reaped (its process id cannot have been reused).
    void kill(int signal);

private:
    ChildProcess(int pid, FileDescriptor pidfd) : m_pid(pid), m_pidfd(std::move(pidfd)) {}
    bool collect(bool block);

    const int m_pid;
    const FileDescriptor m_pidfd; // none when the kernel gave none: the process id is used instead
    FileDescriptor m_output;
    FileDescriptor m_errorOutput;
    bool m_ended = false;
    Termination m_termination;
};

namespace child {

struct Result {
    int startError = 0;      // errno when the program could not be started; then nothing ran
    int status = -1;         // Termination::shellStatus() of the program
    std::string output;      // standard output, when captured
    std::string errorOutput; // standard error, when captured
};

// Runs a helper program to its end: argv[0] with the process's environment (looked up on
// PATH when it holds no "/"). With capture, standard input is /dev/null and both output
// streams are read until they close; without, the child shares the caller's streams.
// Thread-safe.
Result run(const std::vector<std::string>& argv, bool capture);

} // namespace child

} // namespace qnl::platform
