#pragma once

// This platform's unnamed event and process object. Callers use them through
// UnnamedEvent* and Process* from the factories of SystemUtils.h; they are declared here
// for run-time type tests.

#include "SystemUtils.h"

#include <memory>

namespace qnl::platform {
class Semaphore;
class Task;
} // namespace qnl::platform

namespace Quenlar {
namespace SystemUtils {

class QNL_EXPORT MacPlatformUnnamedEvent : public UnnamedEvent {
public:
    MacPlatformUnnamedEvent();
    void* GetNativeHandle() override;
    void Release() override;
    void Set() override;
    bool Wait(unsigned int milliseconds) override;
    // Pending signals are lost.
    virtual ~MacPlatformUnnamedEvent();

    MacPlatformUnnamedEvent(const MacPlatformUnnamedEvent&) = delete;
    MacPlatformUnnamedEvent& operator=(const MacPlatformUnnamedEvent&) = delete;

private:
    std::unique_ptr<qnl::platform::Semaphore> m_semaphore;
};

class QNL_EXPORT MacPlatformProcess : public Process {
public:
    explicit MacPlatformProcess(std::unique_ptr<qnl::platform::Task> task);
    void* GetNativeHandle() override;
    void Release() override;
    bool IsRunning() override;
    int GetExitCode() override;
    // Leaves a running child alone.
    virtual ~MacPlatformProcess();

    MacPlatformProcess(const MacPlatformProcess&) = delete;
    MacPlatformProcess& operator=(const MacPlatformProcess&) = delete;

private:
    std::unique_ptr<qnl::platform::Task> m_task;
};

} // namespace SystemUtils
} // namespace Quenlar
