#include "MacSystemUtils.h"

#include "InternalNamedEvent.h"

#include "platform/Fifo.h"
#include "LogWriter.h"
#include "PlatformString.h"
#include "platform/Semaphore.h"
#include "platform/Task.h"
#include "platform/Workspace.h"

#include <chrono>
#include <cstring>
#include <new>
#include <string>

namespace Quenlar {
namespace SystemUtils {
namespace {

const char* const kModule = "<>";
const char* const kFifoPath = "/tmp/fifoDaemonDorvel";
const char* const kCloseEventName = "Varnick_Close_Event";
const char* const kDorvelName = "Quenlar Dorvel";
// The FIFO's mode as handed to mkfifo; the creating process's umask applies.
const unsigned int kFifoMode = 0666;
// Longest name whose message (name and NUL) fits the reader's buffer.
const size_t kMaxNameLength = MacPlatformNamedEvent::kFieldSize - 1;

// Completion as both waits see it. Elapsed time is read on the steady clock: a change of
// the wall clock neither cuts a wait short nor stretches it.
bool processEnded(SystemObject* handle)
{
    auto* process = dynamic_cast<Process*>(handle);
    return process && !process->IsRunning();
}

using Clock = std::chrono::steady_clock;

bool timedOut(Clock::time_point start, unsigned long long timeout)
{
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return elapsed > static_cast<double>(timeout);
}

void sleepBetweenPasses()
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

SystemObject* handleOf(SystemObject* object)
{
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

MacPlatformUnnamedEvent::~MacPlatformUnnamedEvent() = default;

void* MacPlatformUnnamedEvent::GetNativeHandle()
{
    return static_cast<SystemObject*>(this);
}

void MacPlatformUnnamedEvent::Release()
{
    delete this;
}

void MacPlatformUnnamedEvent::Set()
{
    if (m_semaphore)
        m_semaphore->signal();
}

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
    for (unsigned int i = 0; i < count; ++i)
        handles[i] = objects[i]->GetNativeHandle();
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
        if (doneCount >= count)
            return 1;
        if (timedOut(start, timeout))
            return 0;
        sleepBetweenPasses();
    }
}

// ---- named event ----

NamedEvent* NamedEvent::CreateNamedSystemEvent(const char* name)
{
    const char* const source =
        "static Quenlar::SystemUtils::NamedEvent *Quenlar::SystemUtils::NamedEvent::CreateNamedSystemEvent(const char *)";
    // A longer name would not fit its field nor the reader's buffer: refused rather than
    // shortened, so that two long names can never be taken for one.
    if (!name || ::strnlen(name, kMaxNameLength + 1) > kMaxNameLength) {
        LogWriter_error("Cannot create named event object.", source, kModule);
        return nullptr;
    }
    try {
        return new MacPlatformNamedEvent(name);
    } catch (...) {
        LogWriter_error("Cannot create named event object.", source, kModule);
        return nullptr;
    }
}

bool IsMessageFor(const char* bytes, long count, const char* name)
{
    if (count <= 0)
        return false;
    const void* end = std::memchr(bytes, '\0', static_cast<size_t>(count));
    if (end == nullptr)
        return false;
    const size_t length = static_cast<size_t>(static_cast<const char*>(end) - bytes);
    return std::strlen(name) == length && std::memcmp(bytes, name, length) == 0;
}

MacPlatformNamedEvent::MacPlatformNamedEvent(const char* name)
{
    std::memset(m_eventName, 0, sizeof m_eventName);
    std::memset(m_fifoPath, 0, sizeof m_fifoPath);
    std::strncpy(m_fifoPath, kFifoPath, sizeof m_fifoPath - 1);
    if (name)
        std::memcpy(m_eventName, name, ::strnlen(name, kMaxNameLength));
}

MacPlatformNamedEvent::~MacPlatformNamedEvent() = default;

void* MacPlatformNamedEvent::GetNativeHandle()
{
    return static_cast<SystemObject*>(this);
}

void MacPlatformNamedEvent::Release()
{
    delete this;
}

void MacPlatformNamedEvent::Set()
{
    const char* const source = "virtual void Quenlar::SystemUtils::MacPlatformNamedEvent::Set()";
    {
        // Nobody waiting (no FIFO, or no reader) is not a failure: nothing is written or
        // logged. Neither is an entry that is a link or not a FIFO at all: it is never
        // written to.
        qnl::platform::FifoEnd end;
        if (qnl::platform::Fifo::openForWriting(m_fifoPath, end) == 0) {
            const int error = end.writeOnce(m_eventName, std::strlen(m_eventName) + 1);
            if (error != 0)
                LogWriter_error(("Failed to write to FIFO. ERRNO: " + std::to_string(error)).c_str(), source,
                                kModule);
            end.close();
        }
    }
    if (std::strcmp(m_eventName, kCloseEventName) == 0) {
        LogWriter_info("Received Varnick_Close_Event to shutdown Dorvel", source, kModule);
        CloseRunningDorvel();
    }
}

void MacPlatformNamedEvent::CloseRunningDorvel()
{
    const char* const source = "void Quenlar::SystemUtils::MacPlatformNamedEvent::CloseRunningDorvel()";
    for (const qnl::platform::RunningApplication& application : qnl::platform::Workspace::runningApplications()) {
        if (application.localizedName != kDorvelName)
            continue;
        LogWriter_info("Found Dorvel and terminating Dorvel", source, kModule);
        qnl::platform::Workspace::terminate(application);
    }
}

bool MacPlatformNamedEvent::Wait()
{
    using qnl::platform::Fifo;
    const char* const source = "virtual bool Quenlar::SystemUtils::MacPlatformNamedEvent::Wait()";
    if (Fifo::entryExists(m_fifoPath)) {
        const int error = Fifo::removeEntry(m_fifoPath);
        if (error != 0) {
            LogWriter_error(("Failed to remove previously created FIFO. ERRNO: " + std::to_string(error)).c_str(),
                            source, kModule);
            return false;
        }
    }
    qnl::platform::FifoIdentity identity;
    int error = Fifo::create(m_fifoPath, kFifoMode, &identity);
    if (error != 0) {
        LogWriter_error(("Failed to create FIFO. ERRNO: " + std::to_string(error)).c_str(), source, kModule);
        return false;
    }

    qnl::platform::FifoEnd end;
    error = Fifo::openForReading(m_fifoPath, identity, end);
    if (error == Fifo::kNotOurs) {
        // Someone replaced the FIFO between its creation and the open: leave their entry.
        LogWriter_error("FIFO opened for reading is not the one created", source, kModule);
        return false;
    }
    if (error != 0) {
        LogWriter_error(("Failed to open FIFO. ERRNO: " + std::to_string(error)).c_str(), source, kModule);
        Fifo::removeEntry(m_fifoPath);
        return false;
    }

    char buffer[kFieldSize];
    std::memset(buffer, 0, sizeof buffer);
    int readError = 0;
    const long count = end.readOnce(buffer, sizeof buffer, &readError);
    if (count < 0) {
        LogWriter_error(("Failed to read from FIFO. ERRNO: " + std::to_string(readError)).c_str(), source, kModule);
    } else {
        LogWriter_info("Read a message from Daemon", source, kModule);
    }
    end.close();
    Fifo::removeEntry(m_fifoPath);

    // Anything after the message's NUL (a second writer's message) is dropped with the FIFO.
    if (!IsMessageFor(buffer, count, m_eventName))
        return false;
    LogWriter_info("Read Varnick_Scheduled_Event from Daemon", source, kModule);
    return true;
}

} // namespace SystemUtils
} // namespace Quenlar
