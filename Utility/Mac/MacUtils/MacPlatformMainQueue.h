#pragma once

// The host's side of the main queue, on which the platform delivers the Bluetooth
// monitor's state updates. A host calls drain() from its main thread, in its event loop
// (or once before it asks for the Bluetooth state); until then that state stays unknown and
// SystemInfo::getBluetoothEnabled answers false.

#include "QnlExport.h"

#include <cstddef>

class MacPlatformMainQueue {
public:
    MacPlatformMainQueue() = delete;

    // Runs the work queued so far, on the calling thread; work queued meanwhile waits for
    // the next call. Answers how many tasks ran. Not from inside such work.
    QNL_EXPORT static std::size_t drain();
};
