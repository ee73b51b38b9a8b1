#pragma once

// Waitable system objects: unnamed events (an in-process counting signal), launched child
// processes, and the two polling waits that watch several of them at once.
//
// Objects come only from the static factories, live on the heap and are freed only by
// their Release(); SystemObject has no virtual destructor, so never delete one through a
// base pointer. Callers hold them as raw pointers of the abstract kind.
//
// Thread-safety: Set and Wait of one unnamed event may be called from any number of threads;
// an object must not be released while another thread uses, waits on or polls it.

#include "QnlExport.h"
// The settings store and update installation belong to this group too.
#include "SettingsStore.h"
#include "UpdateInstaller.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace Quenlar {
namespace SystemUtils {

class QNL_EXPORT SystemObject {
public:
    // The object itself, for every concrete kind; the waits tell its kind at run time.
    virtual void* GetNativeHandle() = 0;
    // Destroys the object and frees its memory; the pointer is invalid afterwards.
    virtual void Release() = 0;

    // Not available on this platform: logs a warning and answers null. The thread is
    // neither moved from nor joined; the caller must still join or detach it.
    static SystemObject* CreateFromStdThread(std::thread&& thread);

protected:
    SystemObject() = default;
    ~SystemObject() = default;
};

class QNL_EXPORT UnnamedEvent : public SystemObject {
public:
    // Adds one signal: releases one waiter, or is kept for the next Wait. Signals add up.
    virtual void Set() = 0;
    // Takes one signal, waiting at most `milliseconds` (0: without limit).
    // Beware the sense: true means the wait TIMED OUT, false that a signal was taken.
    virtual bool Wait(unsigned int milliseconds) = 0;

    // A new event without pending signals.
    static UnnamedEvent* CreateSystemEvent();

protected:
    UnnamedEvent() = default;
    ~UnnamedEvent() = default;
};

class QNL_EXPORT Process : public SystemObject {
public:
    // True while the child runs. The child is not reaped by this test.
    virtual bool IsRunning() = 0;
    // The ended child's termination status: its exit status, or the number of the signal
    // that ended it. Ask only once IsRunning has answered false (0 before).
    virtual int GetExitCode() = 0;

    // Launches the program at `path` at once with `arguments` (argv[1] onwards), without a
    // shell and without a search of PATH; it inherits the environment, the working folder
    // and the standard streams. Null when it cannot be started, or when the path or an
    // argument is not UTF-8 text; nothing is logged. Releasing the object does not stop
    // the child.
    static Process* StartNewProcess(const std::string& path, const std::vector<std::string>& arguments);
    // Not available on this platform: logs a warning and answers null.
    static Process* OpenProcess(uint32_t processId);

protected:
    Process() = default;
    ~Process() = default;
};

// Polls the two objects until one completes or `timeout` milliseconds have passed,
// sleeping one second between passes; a timeout of 0 means a single pass. A process has
// completed once it no longer runs; an unnamed event once a Wait(100) on it takes a
// signal (the signal is consumed); other objects never complete.
// Answers -1 for a null argument, 0 on timeout, 1 when a process among the two has ended,
// 2 when an unnamed event among the two was signalled: the KIND of what completed, the
// first argument being tested first in every pass.
QNL_EXPORT int WaitForFirstOrSecond(SystemObject* first, SystemObject* second, unsigned long long timeout);

// Polls the `count` objects of the array until each has completed once or `timeout`
// milliseconds have passed (completion as above; an event is not waited on again once it
// delivered a signal). Answers -1 for a null array, 1 when all completed (at once for a
// count of 0), 0 on timeout.
QNL_EXPORT int WaitForAll(SystemObject** objects, unsigned int count, unsigned long long timeout);

} // namespace SystemUtils
} // namespace Quenlar
