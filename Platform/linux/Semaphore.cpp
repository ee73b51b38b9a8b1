/*
 * Counting semaphore built on a mutex and a condition variable: signal adds a unit, and the waits
 * take one.
 */
#include "platform/Semaphore.h"

namespace qnl::platform {

void Semaphore::signal()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
    }
    m_available.notify_one();
}

void Semaphore::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_available.wait(lock, [this] { return m_count > 0; });
    --m_count;
}

bool Semaphore::waitFor(std::chrono::nanoseconds timeout)
{
    // A fixed deadline keeps early wakeups from extending the total wait; a timeout leaves the
    // count untouched.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_available.wait_until(lock, deadline, [this] { return m_count > 0; }))
        return false;
    --m_count;
    return true;
}

} // namespace qnl::platform
