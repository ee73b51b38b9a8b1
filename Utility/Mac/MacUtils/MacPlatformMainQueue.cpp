#include "MacPlatformMainQueue.h"

#include "MainQueue.h"

std::size_t MacPlatformMainQueue::drain()
{
    return qnl::platform::MainQueue::drain();
}
