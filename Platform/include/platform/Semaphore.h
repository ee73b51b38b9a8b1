#pragma once

// A counting semaphore: signal() adds one to the count or releases one waiter, wait*()
// takes one. Signals accumulate; there is no reset.
//
// Thread-safe: any number of threads may signal and wait on one object at once; each
// signal releases exactly one wait.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qnl::platform {

class Semaphore {
public:
    explicit Semaphore(unsigned long long initialCount = 0) : m_count(initialCount) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void signal();
    // Blocks until a signal can be taken.
    void wait();
    // Takes a signal if one comes before the timeout (measured on the steady clock, so
    // changes of the wall clock do not move the deadline). True when a signal was taken.
    bool waitFor(std::chrono::nanoseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_available;
    unsigned long long m_count;
};

} // namespace qnl::platform
