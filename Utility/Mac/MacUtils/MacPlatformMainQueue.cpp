/*
 * Forwards the host's drain call to the platform's main queue.
 */
#include "MacPlatformMainQueue.h"

#include "platform/MainQueue.h"

std::size_t MacPlatformMainQueue::drain()
{
    return qnl::platform::MainQueue::drain();
}
