#include "platform/BluetoothCentral.h"

#include "PlainText.h"
#include "platform/MainQueue.h"
#include "platform/Overrides.h"
#include "platform/Seam.h"
#include "SysfsText.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

namespace qnl::platform {

struct BluetoothCentralManager::Shared {
    BluetoothCentralManager* owner;
    std::atomic<std::int64_t> state{static_cast<std::int64_t>(BluetoothState::Unknown)};
    // Guards delegate, alive and delivered, and is held while the delegate runs, so that
    // detaching waits for a running callback. Recursive: the delegate may detach itself.
    std::recursive_mutex lock;
    Delegate delegate;
    bool alive = true;
    bool delivered = false;
};

namespace {

// --- Reading the kernel's view ---

// The kernel's HCI device information record (its layout is the kernel's interface).
struct HciDeviceInfo {
    std::uint16_t deviceId;
    char name[8];
    unsigned char address[6];
    std::uint32_t flags;
    std::uint8_t type;
    std::uint8_t features[8];
    std::uint32_t packetType;
    std::uint32_t linkPolicy;
    std::uint32_t linkMode;
    std::uint16_t aclMtu;
    std::uint16_t aclPackets;
    std::uint16_t scoMtu;
    std::uint16_t scoPackets;
    std::uint32_t statistics[10];
};
static_assert(sizeof(HciDeviceInfo) == 92, "the kernel's hci_dev_info is 92 bytes");

constexpr int kBluetoothProtocolHci = 1;
constexpr unsigned long kHciGetDeviceInfo = _IOR('H', 211, int);
constexpr std::uint32_t kHciUp = 1u << 0;

// "hci12" => 12; nullopt for anything else ("hci0:71" is a connection, not an adapter).
std::optional<std::uint16_t> adapterIndex(const std::string& name)
{
    if (name.size() < 4 || name.size() > 8 || name.compare(0, 3, "hci") != 0)
        return std::nullopt;
    return parseNumber<std::uint16_t>(std::string_view(name).substr(3));
}

std::optional<bool> kernelSaysUp(const std::string& adapter)
{
    const std::optional<std::uint16_t> index = adapterIndex(adapter);
    if (!index)
        return std::nullopt;
    const int fd = ::socket(AF_BLUETOOTH, SOCK_RAW | SOCK_CLOEXEC, kBluetoothProtocolHci);
    if (fd < 0)
        return std::nullopt;
    // Room to spare past the record, whatever the kernel's view of its size.
    struct {
        HciDeviceInfo info;
        unsigned char spare[64];
    } buffer{};
    buffer.info.deviceId = *index;
    const int rc = ::ioctl(fd, kHciGetDeviceInfo, &buffer);
    ::close(fd);
    if (rc < 0)
        return std::nullopt;
    return (buffer.info.flags & kHciUp) != 0;
}

// A switch is blocked when either its software or its hardware switch is set; kernels
// without those files give the combined "state" (1 = unblocked).
bool switchBlocked(const std::string& folder)
{
    const sysfs::Attribute soft = sysfs::read(folder + "/soft");
    const sysfs::Attribute hard = sysfs::read(folder + "/hard");
    if (soft.text || hard.text)
        return soft.text.value_or("0") == "1" || hard.text.value_or("0") == "1";
    const sysfs::Attribute state = sysfs::read(folder + "/state");
    return state.text && (*state.text == "0" || *state.text == "2");
}

// --- The current source ---

// The installed source, else the kernel's.
std::shared_ptr<BluetoothAdapterSource> currentSource()
{
    if (std::shared_ptr<BluetoothAdapterSource> installed = overrides().bluetoothAdapters)
        return installed;
    static const std::shared_ptr<BluetoothAdapterSource> kernel = std::make_shared<SysfsBluetoothAdapterSource>();
    return kernel;
}

// --- Updates on the main queue ---

void check(const std::weak_ptr<BluetoothCentralManager::Shared>& weak)
{
    const std::shared_ptr<BluetoothCentralManager::Shared> shared = weak.lock();
    if (!shared)
        return;
    BluetoothState now = BluetoothState::Unknown;
    try {
        now = currentSource()->state();
    } catch (...) {
        // A reading that fails tells nothing; try again at the next drain.
        MainQueue::post([weak] { check(weak); });
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(shared->lock);
        if (!shared->alive)
            return;
        const auto value = static_cast<std::int64_t>(now);
        if (!shared->delivered || shared->state.load() != value) {
            shared->state.store(value);
            shared->delivered = true;
            // A copy runs, so that the delegate may replace or detach itself meanwhile.
            const BluetoothCentralManager::Delegate delegate = shared->delegate;
            if (delegate) {
                try {
                    delegate(*shared->owner);
                } catch (...) {
                    // The state is stored; the delegate's failure is its own.
                }
            }
        }
    }
    MainQueue::post([weak] { check(weak); });
}

} // namespace

SysfsBluetoothAdapterSource::SysfsBluetoothAdapterSource() : m_up(kernelSaysUp) {}

SysfsBluetoothAdapterSource::SysfsBluetoothAdapterSource(UpQuery up) : m_up(std::move(up)) {}

BluetoothState SysfsBluetoothAdapterSource::state()
{
    const sysfs::Listing adapters = sysfs::list(Seam::path("/sys/class/bluetooth"));
    if (adapters.error != 0 && adapters.error != ENOENT)
        return BluetoothState::Unknown;
    std::vector<std::string> names;
    for (const std::string& name : adapters.names)
        if (adapterIndex(name))
            names.push_back(name);
    if (names.empty())
        return BluetoothState::Unsupported;
    std::sort(names.begin(), names.end());

    // Switches named after an adapter belong to it; any other Bluetooth switch (a laptop's
    // radio key) cuts every adapter.
    std::map<std::string, bool> blocked;
    bool allBlocked = false;
    const std::string rfkill = Seam::path("/sys/class/rfkill");
    for (const std::string& entry : sysfs::list(rfkill).names) {
        const std::string folder = rfkill + "/" + entry;
        if (sysfs::read(folder + "/type").text.value_or("") != "bluetooth")
            continue;
        if (!switchBlocked(folder))
            continue;
        const std::string owner = sysfs::read(folder + "/name").text.value_or("");
        if (adapterIndex(owner))
            blocked[owner] = true;
        else
            allBlocked = true;
    }

    bool unknown = false;
    for (const std::string& name : names) {
        if (allBlocked || blocked.count(name) != 0)
            continue;
        const std::optional<bool> up = m_up ? m_up(name) : std::nullopt;
        if (!up)
            unknown = true;
        else if (*up)
            return BluetoothState::PoweredOn;
    }
    return unknown ? BluetoothState::Unknown : BluetoothState::PoweredOff;
}

BluetoothCentralManager::BluetoothCentralManager(Delegate delegate) : m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    m_shared->delegate = std::move(delegate);
    std::weak_ptr<Shared> weak = m_shared;
    MainQueue::post([weak] { check(weak); });
}

BluetoothCentralManager::~BluetoothCentralManager()
{
    std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
    m_shared->alive = false;
    m_shared->delegate = nullptr;
}

void BluetoothCentralManager::setDelegate(Delegate delegate)
{
    std::lock_guard<std::recursive_mutex> guard(m_shared->lock);
    m_shared->delegate = std::move(delegate);
}

BluetoothState BluetoothCentralManager::state() const
{
    return static_cast<BluetoothState>(m_shared->state.load());
}

} // namespace qnl::platform
