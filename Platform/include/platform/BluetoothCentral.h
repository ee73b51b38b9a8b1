#pragma once

// The Bluetooth radio's power state, watched by a central manager whose updates arrive on
// the main queue (MainQueue.h).
//
// On this platform the state is read from the kernel: the adapters are the "hciN" entries of
// /sys/class/bluetooth, their radio switches the /sys/class/rfkill entries of type
// "bluetooth", and an adapter is up when the kernel's HCI layer says so.
//   no adapter                                => Unsupported
//   an adapter unblocked and up               => PoweredOn
//   every adapter blocked, or unblocked but down => PoweredOff
//   an unblocked adapter whose up flag cannot be read (and none on) => Unknown
// Every central manager reads its state, at each update, from the source of
// Overrides::bluetoothAdapters (Overrides.h) when a test installed one, else from the kernel's.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qnl::platform {

// Numbered as the suite's callers know them; only PoweredOn means the radio is on.
enum class BluetoothState : std::int64_t {
    Unknown = 0,
    Resetting = 1,
    Unsupported = 2,
    Unauthorized = 3,
    PoweredOff = 4,
    PoweredOn = 5,
};

// Where a central manager reads the state. Called on the thread that drains the main queue.
class BluetoothAdapterSource {
public:
    virtual ~BluetoothAdapterSource() = default;
    virtual BluetoothState state() = 0;
};

// The kernel's view, read below Seam::root() (the HCI up flag excepted, which comes from
// the up query).
class SysfsBluetoothAdapterSource : public BluetoothAdapterSource {
public:
    // Whether the adapter of that name ("hci0") is up; nullopt when it cannot be told.
    using UpQuery = std::function<std::optional<bool>(const std::string& adapter)>;

    // Asks the kernel's HCI layer.
    SysfsBluetoothAdapterSource();
    explicit SysfsBluetoothAdapterSource(UpQuery up);

    BluetoothState state() override;

private:
    UpQuery m_up;
};

class BluetoothCentralManager {
public:
    using Delegate = std::function<void(BluetoothCentralManager& central)>;

    // The first update reaches the delegate at the next drain of the main queue; after that,
    // the state is read again at every drain and each change is delivered at the drain that
    // sees it. Until the first update, state() is Unknown.
    explicit BluetoothCentralManager(Delegate delegate);
    // Detaches the delegate, as setDelegate({}) does.
    ~BluetoothCentralManager();
    BluetoothCentralManager(const BluetoothCentralManager&) = delete;
    BluetoothCentralManager& operator=(const BluetoothCentralManager&) = delete;

    // Replaces the delegate; an empty one detaches. On return the old delegate is not
    // running on another thread and will not be called again. May be called from inside
    // the delegate.
    void setDelegate(Delegate delegate);

    // The state of the last update. Any thread.
    BluetoothState state() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace qnl::platform
