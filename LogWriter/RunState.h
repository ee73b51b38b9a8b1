#pragma once

// The running/stopped state of a logger that starts once and stops once, for good: the log
// writer and the firmware-update logger each keep one, beside a mutex of their own. Not
// exported.
//
// m_logger is set by the first successful start and never cleared; m_stopped is set by the
// first stop and never cleared. Running means m_logger set and m_stopped false. Each value
// changes at most once (null to set, false to true) and only under the owner's mutex, so:
// - isRunning() reads both without the lock (acquire), and a reader that finds the logger
//   set also sees everything the start wrote before publishing it (release, last);
// - a caller holding the mutex reads them relaxed: the mutex orders them with every store.
//
// Thread-safety: isRunning() is lock-free; start() and stop() take the owner's mutex;
// runningLogger() wants it held by the caller.

#include <boost/thread/mutex.hpp>

#include <atomic>

namespace log4cxx {
class Logger;
} // namespace log4cxx

namespace qnl::logging {

class RunState {
public:
    // Constant-initialised (no code runs at load), so that a call from another library's
    // load-time code finds "not started" whatever the load order.
    explicit constexpr RunState(boost::mutex& mutex) noexcept : m_mutex(mutex) {}
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    // Lock-free. Started and not stopped.
    bool isRunning() const noexcept
    {
        return !m_stopped.load(std::memory_order_acquire) &&
               m_logger.load(std::memory_order_acquire) != nullptr;
    }

    // Caller holds the mutex. The logger while running; null when not started or stopped.
    log4cxx::Logger* runningLogger() const noexcept
    {
        if (m_stopped.load(std::memory_order_relaxed))
            return nullptr;
        return m_logger.load(std::memory_order_relaxed);
    }

    // Takes the mutex for the whole call. Unless a previous start set the logger (stopped
    // since or not: a logger never starts twice), runs configure under it; configure answers
    // the logger to publish, or null to leave the state as it was (the caller may retry).
    // Answers 0 when this call set the logger, -1 otherwise. An exception from configure
    // leaves with the mutex released and the state as it was.
    template <class Configure>
    int start(Configure&& configure)
    {
        boost::mutex::scoped_lock lock(m_mutex);
        if (m_logger.load(std::memory_order_relaxed) != nullptr)
            return -1;
        log4cxx::Logger* logger = configure();
        if (logger == nullptr)
            return -1;
        // Published last, so that a lock-free reader that sees the logger started also sees
        // what configure set beside it.
        m_logger.store(logger, std::memory_order_release);
        return 0;
    }

    // Takes the mutex. Loggers, appenders and files stay as they are.
    void stop()
    {
        boost::mutex::scoped_lock lock(m_mutex);
        m_stopped.store(true, std::memory_order_release);
    }

private:
    boost::mutex& m_mutex;
    std::atomic<log4cxx::Logger*> m_logger{nullptr};
    std::atomic<bool> m_stopped{false};
};

} // namespace qnl::logging
