#include "platform/Task.h"

#include "ChildProcess.h"

namespace qnl::platform {

std::unique_ptr<Task> Task::launch(const std::string& path, const std::vector<std::string>& arguments,
                                   int* error)
{
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(path);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::unique_ptr<ChildProcess> child = ChildProcess::spawn(argv, {}, error);
    if (!child)
        return nullptr;
    return std::unique_ptr<Task>(new Task(std::move(child)));
}

Task::Task(std::unique_ptr<ChildProcess> child) : m_pid(child->processId()), m_child(std::move(child)) {}

Task::~Task() = default;

bool Task::isRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_child->hasEnded();
}

int Task::terminationStatus()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_child->hasEnded())
        return 0;
    // As the platform's task answers: the exit status, or the number of the signal that
    // ended the child; 0 when its status was lost.
    const Termination& ended = m_child->termination();
    return ended.how == Termination::How::Unknown ? 0 : ended.number;
}

} // namespace qnl::platform
