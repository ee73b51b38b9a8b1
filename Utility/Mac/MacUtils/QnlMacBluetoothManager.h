#pragma once

// The Bluetooth power-state monitor. One is created when the library is loaded and lives
// until the process exits; Quenlar::SystemInfo::getBluetoothEnabled asks it.
//
// The platform reports the radio's state on the main queue (MacPlatformMainQueue.h): until
// the host drains that queue for the first time the state is 0 (unknown) and the radio
// counts as off.
// Queries may come from any thread.

#include "QnlExport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qnl::platform {
class BluetoothCentralManager;
}

// Owns the central manager, receives its state updates and keeps the last one.
class QNL_EXPORT PrivateQnlMacBluetoothManager {
public:
    // State 0 until the first update arrives.
    PrivateQnlMacBluetoothManager();
    // Detaches itself from the central manager before releasing it, so no update reaches a
    // released monitor.
    ~PrivateQnlMacBluetoothManager();
    PrivateQnlMacBluetoothManager(const PrivateQnlMacBluetoothManager&) = delete;
    PrivateQnlMacBluetoothManager& operator=(const PrivateQnlMacBluetoothManager&) = delete;

    // The last state seen: 0 unknown, 1 resetting, 2 unsupported, 3 unauthorized, 4 powered
    // off, 5 powered on.
    std::int64_t getBluetoothState();
    // The central manager's update: stores its current state.
    void centralManagerDidUpdateState(qnl::platform::BluetoothCentralManager& central);

private:
    std::unique_ptr<qnl::platform::BluetoothCentralManager> m_centralManager;
    std::int64_t m_lastKnownState;
    std::mutex m_lock; // held only for one read or write of m_lastKnownState
};

class QNL_EXPORT QnlMacBluetoothManager {
public:
    // Creates the private monitor; when that fails the monitor stays empty.
    QnlMacBluetoothManager();
    ~QnlMacBluetoothManager();
    QnlMacBluetoothManager(const QnlMacBluetoothManager&) = delete;
    QnlMacBluetoothManager& operator=(const QnlMacBluetoothManager&) = delete;

    // True exactly when the last state seen is 5 (powered on); false for an empty monitor.
    bool isBTPowerOn();

private:
    void* m_private; // owns one PrivateQnlMacBluetoothManager, or null
};

// Owns one QnlMacBluetoothManager for as long as it lives.
class QNL_EXPORT QnlMacBluetoothManagerGarbageCollector {
public:
    // Creates the monitor; when that fails the holder stays empty. Never throws.
    QnlMacBluetoothManagerGarbageCollector();
    // Releases the monitor and clears the field. Never throws.
    ~QnlMacBluetoothManagerGarbageCollector();
    QnlMacBluetoothManagerGarbageCollector(const QnlMacBluetoothManagerGarbageCollector&) = delete;
    QnlMacBluetoothManagerGarbageCollector& operator=(const QnlMacBluetoothManagerGarbageCollector&) = delete;

    // False for an empty holder, else the monitor's isBTPowerOn().
    bool IsBTPowerOn();

private:
    // Atomic so that the destructor's clearing is a store the compiler keeps: a query made
    // after the destructor (from a later static destructor at exit) must find null, not the
    // released monitor.
    std::atomic<QnlMacBluetoothManager*> m_manager;
};
