#pragma once

// A launched child program.
//
// launch() starts the program at once, without a shell and without a search of PATH: the
// path is the program, argv[0] is that path, the arguments follow. The child inherits the
// environment, the working folder and the standard streams.
//
// isRunning() tests the child without reaping it; once it has ended, the child is reaped
// exactly once and its status is kept. Releasing the object neither stops nor waits for a
// child that still runs.
//
// Thread-safe: one object may be queried from several threads.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qnl::platform {

class ChildProcess;

class Task {
public:
    // Null when the program cannot be started; *error (when given) then holds the errno value.
    static std::unique_ptr<Task> launch(const std::string& path, const std::vector<std::string>& arguments,
                                        int* error = nullptr);
    ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    int processId() const { return m_pid; }
    bool isRunning();
    // The exit status of a child that exited, the signal number of one a signal ended;
    // 0 while it runs (or when its status could not be collected).
    int terminationStatus();

private:
    explicit Task(std::unique_ptr<ChildProcess> child);

    const int m_pid;
    std::mutex m_mutex;
    const std::unique_ptr<ChildProcess> m_child; // used under m_mutex
};

} // namespace qnl::platform
