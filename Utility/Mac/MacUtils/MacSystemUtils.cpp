/*
 * Starts child processes, provides an event built on a semaphore, and waits for either kind by
 * polling. The factories return raw pointers to heap objects, which the caller gives back through
 * Release. Both wait functions fetch an object's native handle, find its kind with a run-time type
 * test, and then ask a process whether it still runs or give an event a short wait. They check the
 * time after a full pass and sleep before the next one, so a wait can last longer than its
 * timeout.
 */
#include "MacSystemUtils.h"

#include "LogWriter.h"
#include "PlatformString.h"
#include "platform/Semaphore.h"
#include "platform/Task.h"

#include <chrono>
#include <new>
#include <string>

namespace Quenlar {
namespace SystemUtils {
namespace {

const char* const kModule = "<>";

// Completion as both waits see it. Elapsed time is read on the steady clock: a change of
// the wall clock neither cuts a wait short nor stretches it.
bool processEnded(SystemObject* handle)
{
    // The cast gives null for a null handle or an object of another kind, and the answer is then
    // false.
    auto* process = dynamic_cast<Process*>(handle);
    return process && !process->IsRunning();
}

using Clock = std::chrono::steady_clock;

bool timedOut(Clock::time_point start, unsigned long long timeout)
{
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The timeout is in milliseconds. As the test comes after a pass, a timeout of 0 still
    // examines the objects once.
    return elapsed > static_cast<double>(timeout);
}

void sleepBetweenPasses()
{
    // Keeps the polling cheap at the cost of delay: a process that ends just after its check is
    // noticed about a second later.
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

SystemObject* handleOf(SystemObject* object)
{
    // The void pointer must have been made from a SystemObject*, as both GetNativeHandle methods
    // here do; converting back to another type than the one that went in would be undefined.
    return static_cast<SystemObject*>(object->GetNativeHandle());
}

} // namespace

// ---- factories and stubs ----

SystemObject* SystemObject::CreateFromStdThread(std::thread&& /*thread*/)
{
    LogWriter_warn("SystemObject::CreateFromNativeHandle NOT IMPLEMENTED FOR MAC",
                   "static Quenlar::SystemUtils::SystemObject *Quenlar::SystemUtils::SystemObject::"
                   "CreateFromStdThread(std::thread &&)",
                   kModule);
    return nullptr;
}

UnnamedEvent* UnnamedEvent::CreateSystemEvent()
{
    return new MacPlatformUnnamedEvent();
}

Process* Process::StartNewProcess(const std::string& path, const std::vector<std::string>& arguments)
{
    // Launch paths and arguments are texts: bytes that are not UTF-8 are refused, not
    // passed on.
    if (!qnl::platform::PlatformString::isUTF8(path))
        return nullptr;
    for (const std::string& argument : arguments)
        if (!qnl::platform::PlatformString::isUTF8(argument))
            return nullptr;
    std::unique_ptr<qnl::platform::Task> task = qnl::platform::Task::launch(path, arguments);
    if (!task)
        return nullptr;
    // The new object owns the task; the caller owns the object and ends it with Release.
    return new MacPlatformProcess(std::move(task));
}

Process* Process::OpenProcess(uint32_t /*processId*/)
{
    LogWriter_warn("Process::OpenProcess NOT IMPLEMENTED FOR MAC",
                   "static Quenlar::SystemUtils::Process *Quenlar::SystemUtils::Process::OpenProcess(uint32_t)",
                   kModule);
    return nullptr;
}

// ---- unnamed event ----

MacPlatformUnnamedEvent::MacPlatformUnnamedEvent() : m_semaphore(new qnl::platform::Semaphore(0)) {}

// Defined here, where Semaphore is a complete type: the header merely declares it, and unique_ptr
// needs the full type to delete it. The process destructor below stands here for the same reason
// with Task.
MacPlatformUnnamedEvent::~MacPlatformUnnamedEvent() = default;

void* MacPlatformUnnamedEvent::GetNativeHandle()
{
    // Converted to the base type before it becomes void*, because the waits convert it back to
    // SystemObject*.
    return static_cast<SystemObject*>(this);
}

void MacPlatformUnnamedEvent::Release()
{
    // The object must have come from new, and no pointer to it may be used afterwards.
    delete this;
}

void MacPlatformUnnamedEvent::Set()
{
    if (m_semaphore)
        m_semaphore->signal();
}

// The result is true when the time ran out and false when the event was signalled, so the waits
// below test for !Wait. Zero milliseconds means waiting without a limit.
bool MacPlatformUnnamedEvent::Wait(unsigned int milliseconds)
{
    if (!m_semaphore)
        return false;
    if (milliseconds == 0) {
        m_semaphore->wait();
        return false;
    }
    // Formed in 64 bits: every 32-bit count of milliseconds is exact.
    const std::chrono::nanoseconds timeout(static_cast<long long>(milliseconds) * 1000000LL);
    return !m_semaphore->waitFor(timeout);
}

// ---- process ----

MacPlatformProcess::MacPlatformProcess(std::unique_ptr<qnl::platform::Task> task) : m_task(std::move(task)) {}

MacPlatformProcess::~MacPlatformProcess() = default;

void* MacPlatformProcess::GetNativeHandle()
{
    return static_cast<SystemObject*>(this);
}

void MacPlatformProcess::Release()
{
    delete this;
}

bool MacPlatformProcess::IsRunning()
{
    return m_task ? m_task->isRunning() : false;
}

int MacPlatformProcess::GetExitCode()
{
    return m_task ? m_task->terminationStatus() : 0;
}

// ---- waits ----

int WaitForFirstOrSecond(SystemObject* first, SystemObject* second, unsigned long long timeout)
{
    // The result names the kind of object, not its position: 1 for an ended process, 2 for a
    // signalled event, 0 for a timeout and -1 for a null argument.
    if (!first || !second)
        return -1;
    const Clock::time_point start = Clock::now();
    for (;;) {
        for (SystemObject* object : {first, second}) {
            SystemObject* handle = handleOf(object);
            if (dynamic_cast<Process*>(handle)) {
                if (processEnded(handle))
                    return 1;
                continue;
            }
            if (auto* event = dynamic_cast<UnnamedEvent*>(handleOf(object))) {
                // A successful wait uses up the signal. The limit must not be 0, which would block
                // here and keep the other object and the timeout from being checked.
                if (!event->Wait(100))
                    return 2;
            }
        }
        if (timedOut(start, timeout))
            return 0;
        sleepBetweenPasses();
    }
}

int WaitForAll(SystemObject** objects, unsigned int count, unsigned long long timeout)
{
    if (!objects)
        return -1;
    // Plain pointers in the container: an instantiation over a type of this library would
    // be exported with it.
    std::vector<void*> handles(count, nullptr);
    // Entries are called without a check, so each of the count pointers must be non-null.
    for (unsigned int i = 0; i < count; ++i)
        handles[i] = objects[i]->GetNativeHandle();
    // Remembers what has finished: an event's signal is gone once it was waited for, and asking
    // again would need a second one.
    std::vector<bool> done(count, false);
    unsigned int doneCount = 0;
    const Clock::time_point start = Clock::now();
    for (;;) {
        for (unsigned int i = 0; i < count; ++i) {
            if (done[i] || !handles[i])
                continue;
            auto* handle = static_cast<SystemObject*>(handles[i]);
            if (dynamic_cast<Process*>(handle)) {
                if (processEnded(handle)) {
                    done[i] = true;
                    ++doneCount;
                }
            } else if (auto* event = dynamic_cast<UnnamedEvent*>(handle)) {
                if (!event->Wait(100)) {
                    done[i] = true;
                    ++doneCount;
                }
            }
        }
        // Tested before the time, so objects that finish in the last pass still count as success.
        // A count of 0 returns 1 at once.
        if (doneCount >= count)
            return 1;
        if (timedOut(start, timeout))
            return 0;
        sleepBetweenPasses();
    }
}

} // namespace SystemUtils
} // namespace Quenlar
