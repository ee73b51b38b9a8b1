#pragma once

// The main queue: work that the platform delivers "on the main queue" (so far the Bluetooth
// monitor's state updates) waits here until the host drains the queue from the thread that
// plays its main thread, as part of its event loop. Until a host drains it, that work is
// simply not done; a host that never drains it never sees it.
//
// Thread-safe: tasks may be queued from any thread. Tasks run one at a time, on the thread
// that drains, in the order they were queued; drain must not be called from inside a task.
// Hosts reach drain through MacPlatformMainQueue.

#include <cstddef>
#include <functional>

namespace qnl::platform {

class MainQueue {
public:
    MainQueue() = delete;

    // Runs the tasks queued before the call; a task queued while they run waits for the next
    // drain, so a task that queues itself again runs once per drain. Answers how many ran.
    static std::size_t drain();

    // Queues a task. For the library's own code.
    static void post(std::function<void()> task);
};

} // namespace qnl::platform
