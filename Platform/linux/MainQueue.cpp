#include "platform/MainQueue.h"

#include <deque>
#include <mutex>

namespace qnl::platform {
namespace {

struct Queue {
    std::mutex tasksLock; // guards tasks; never held while a task runs
    std::deque<std::function<void()>> tasks;
    std::mutex drainLock; // one drain at a time, so that tasks never overlap
};

// Made on first use, which is the Bluetooth monitor's creation at load, so it outlives every
// load-time static that queues work.
Queue& queue()
{
    static Queue q;
    return q;
}

} // namespace

std::size_t MainQueue::drain()
{
    Queue& q = queue();
    std::lock_guard<std::mutex> draining(q.drainLock);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(q.tasksLock);
        batch.swap(q.tasks);
    }
    for (std::function<void()>& task : batch)
        task();
    return batch.size();
}

void MainQueue::post(std::function<void()> task)
{
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.tasksLock);
    q.tasks.push_back(std::move(task));
}

} // namespace qnl::platform
