#include "QnlMacBluetoothManager.h"

#include "QnlInitOrder.h"
#include "SystemInfo.h"

#include "platform/BluetoothCentral.h"

#include <new>

using qnl::platform::BluetoothCentralManager;

namespace {

constexpr std::int64_t kPoweredOn = static_cast<std::int64_t>(qnl::platform::BluetoothState::PoweredOn);

} // namespace

PrivateQnlMacBluetoothManager::PrivateQnlMacBluetoothManager() : m_lastKnownState(0)
{
    m_centralManager = std::make_unique<BluetoothCentralManager>(
        [this](BluetoothCentralManager& central) { centralManagerDidUpdateState(central); });
}

PrivateQnlMacBluetoothManager::~PrivateQnlMacBluetoothManager()
{
    if (m_centralManager) {
        m_centralManager->setDelegate({});
        m_centralManager.reset();
    }
}

std::int64_t PrivateQnlMacBluetoothManager::getBluetoothState()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastKnownState;
}

void PrivateQnlMacBluetoothManager::centralManagerDidUpdateState(BluetoothCentralManager& central)
{
    // The update may run before the constructor has stored the central manager (a drain on
    // another thread), so the state comes from the manager that called, which is that one.
    const std::int64_t state = static_cast<std::int64_t>(central.state());
    std::lock_guard<std::mutex> guard(m_lock);
    m_lastKnownState = state;
}

QnlMacBluetoothManager::QnlMacBluetoothManager() : m_private(nullptr)
{
    try {
        m_private = new PrivateQnlMacBluetoothManager();
    } catch (...) {
        m_private = nullptr;
    }
}

QnlMacBluetoothManager::~QnlMacBluetoothManager()
{
    delete static_cast<PrivateQnlMacBluetoothManager*>(m_private);
    m_private = nullptr;
}

bool QnlMacBluetoothManager::isBTPowerOn()
{
    if (m_private == nullptr)
        return false;
    return static_cast<PrivateQnlMacBluetoothManager*>(m_private)->getBluetoothState() == kPoweredOn;
}

QnlMacBluetoothManagerGarbageCollector::QnlMacBluetoothManagerGarbageCollector() : m_manager(nullptr)
{
    try {
        m_manager.store(new QnlMacBluetoothManager(), std::memory_order_release);
    } catch (...) {
        m_manager.store(nullptr, std::memory_order_release);
    }
}

QnlMacBluetoothManagerGarbageCollector::~QnlMacBluetoothManagerGarbageCollector()
{
    QnlMacBluetoothManager* manager = m_manager.exchange(nullptr, std::memory_order_acq_rel);
    delete manager;
}

bool QnlMacBluetoothManagerGarbageCollector::IsBTPowerOn()
{
    QnlMacBluetoothManager* manager = m_manager.load(std::memory_order_acquire);
    if (manager == nullptr)
        return false;
    return manager->isBTPowerOn();
}

namespace {

// Made at load, right after the locale table and before the log writer (QnlExport.h), and
// released by its destructor at exit.
QnlMacBluetoothManagerGarbageCollector __g_qnlMacBluetoothManager QNL_INIT_ORDER(QNL_INIT_BLUETOOTH);

} // namespace

bool Quenlar::SystemInfo::getBluetoothEnabled()
{
    return __g_qnlMacBluetoothManager.IsBTPowerOn();
}
