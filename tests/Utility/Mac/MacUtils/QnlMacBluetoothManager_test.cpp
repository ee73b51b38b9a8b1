#include "QnlMacBluetoothManager.h"

#include "MacPlatformMainQueue.h"
#include "SystemInfo.h"
#include "TestUtils.h"

#include "platform/BluetoothCentral.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <thread>
#include <vector>

using qnl::platform::BluetoothState;

namespace {

class FakeSource final : public qnl::platform::BluetoothAdapterSource {
public:
    std::atomic<BluetoothState> value{BluetoothState::PoweredOff};
    BluetoothState state() override { return value.load(); }
};

class BluetoothMonitor : public ::testing::Test {
protected:
    void SetUp() override { overrides->bluetoothAdapters = fake; }

    void report(BluetoothState state)
    {
        fake->value = state;
        MacPlatformMainQueue::drain();
    }

    std::shared_ptr<FakeSource> fake = std::make_shared<FakeSource>();
    qnl::test::ScopedOverrides overrides;
};

TEST_F(BluetoothMonitor, UnknownUntilTheFirstUpdate)
{
    fake->value = BluetoothState::PoweredOn;
    PrivateQnlMacBluetoothManager monitor;
    QnlMacBluetoothManager manager;
    QnlMacBluetoothManagerGarbageCollector holder;
    EXPECT_EQ(0, monitor.getBluetoothState());
    EXPECT_FALSE(manager.isBTPowerOn());
    EXPECT_FALSE(holder.IsBTPowerOn());
    MacPlatformMainQueue::drain();
    EXPECT_EQ(5, monitor.getBluetoothState());
    EXPECT_TRUE(manager.isBTPowerOn());
    EXPECT_TRUE(holder.IsBTPowerOn());
}

struct StateCase {
    const char* name;
    BluetoothState state;
    bool on;
};

void PrintTo(const StateCase& c, std::ostream* out)
{
    *out << c.name;
}

class BluetoothMonitorStates : public BluetoothMonitor, public ::testing::WithParamInterface<StateCase> {};

TEST_P(BluetoothMonitorStates, OnlyPoweredOnCountsAsOn)
{
    PrivateQnlMacBluetoothManager monitor;
    QnlMacBluetoothManagerGarbageCollector holder;
    report(GetParam().state);
    EXPECT_EQ(static_cast<std::int64_t>(GetParam().state), monitor.getBluetoothState());
    EXPECT_EQ(GetParam().on, holder.IsBTPowerOn());
    EXPECT_EQ(GetParam().on, Quenlar::SystemInfo::getBluetoothEnabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, BluetoothMonitorStates,
                         ::testing::Values(StateCase{"Unknown", BluetoothState::Unknown, false},
                                           StateCase{"Resetting", BluetoothState::Resetting, false},
                                           StateCase{"Unsupported", BluetoothState::Unsupported, false},
                                           StateCase{"Unauthorized", BluetoothState::Unauthorized, false},
                                           StateCase{"PoweredOff", BluetoothState::PoweredOff, false},
                                           StateCase{"PoweredOn", BluetoothState::PoweredOn, true}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(BluetoothMonitor, PoweredOffAfterPoweredOnTurnsItOff)
{
    QnlMacBluetoothManager manager;
    report(BluetoothState::PoweredOn);
    EXPECT_TRUE(manager.isBTPowerOn());
    EXPECT_TRUE(Quenlar::SystemInfo::getBluetoothEnabled());
    report(BluetoothState::PoweredOff);
    EXPECT_FALSE(manager.isBTPowerOn());
    EXPECT_FALSE(Quenlar::SystemInfo::getBluetoothEnabled());
    report(BluetoothState::PoweredOn);
    EXPECT_TRUE(Quenlar::SystemInfo::getBluetoothEnabled());
}

// The library's own monitor and one of the caller's see the same platform.
TEST_F(BluetoothMonitor, GlobalMonitorAnswersAsAHolderDoes)
{
    QnlMacBluetoothManagerGarbageCollector holder;
    for (BluetoothState state : {BluetoothState::PoweredOn, BluetoothState::Unsupported, BluetoothState::PoweredOn}) {
        report(state);
        EXPECT_EQ(holder.IsBTPowerOn(), Quenlar::SystemInfo::getBluetoothEnabled());
    }
}

// A query that comes after the holder's destructor (another static's destructor at exit,
// say) finds the field cleared instead of a released monitor.
TEST_F(BluetoothMonitor, HolderAfterItsDestructorAnswersFalse)
{
    alignas(QnlMacBluetoothManagerGarbageCollector) unsigned char storage[sizeof(QnlMacBluetoothManagerGarbageCollector)];
    auto* holder = new (storage) QnlMacBluetoothManagerGarbageCollector();
    report(BluetoothState::PoweredOn);
    ASSERT_TRUE(holder->IsBTPowerOn());
    holder->~QnlMacBluetoothManagerGarbageCollector();
    EXPECT_FALSE(holder->IsBTPowerOn());
}

// A released monitor is no longer reached by updates (ASan would see the use).
TEST_F(BluetoothMonitor, ReleasedMonitorsGetNoUpdates)
{
    for (int i = 0; i < 3; ++i) {
        auto manager = std::make_unique<QnlMacBluetoothManager>();
        report(i % 2 == 0 ? BluetoothState::PoweredOn : BluetoothState::PoweredOff);
    }
    report(BluetoothState::Resetting);
    report(BluetoothState::PoweredOn);
    EXPECT_TRUE(Quenlar::SystemInfo::getBluetoothEnabled());
}

// --- Through the shared library, in a host of its own ---

TEST(BluetoothMonitorHost, HostThatDrainsSeesThePlatformState)
{
    const qnl::test::ProcessResult result = qnl::test::runProcess({qnl::test::hostProgram("versions_host"), "bluetooth"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    // The monitor made at load has its first update waiting; the build machines have no
    // Bluetooth adapter, so the radio reads as off either way.
    EXPECT_NE(std::string::npos, result.output.find("before=0\n")) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("drained=1\n")) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("own=0\n")) << result.output;
}

// --- Threads: updates drained on one thread, queries on others, monitors coming and going ---

class BluetoothMonitorConcurrency : public BluetoothMonitor {};

TEST_F(BluetoothMonitorConcurrency, QueriesWhileUpdatesArriveAndMonitorsComeAndGo)
{
    std::atomic<bool> stop{false};
    std::thread mainThread([&] {
        int n = 0;
        while (!stop) {
            fake->value = (++n % 2 == 0) ? BluetoothState::PoweredOn : BluetoothState::PoweredOff;
            MacPlatformMainQueue::drain();
        }
    });
    std::vector<std::thread> queries;
    std::atomic<int> onSeen{0};
    for (int t = 0; t < 4; ++t) {
        queries.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                if (Quenlar::SystemInfo::getBluetoothEnabled())
                    ++onSeen;
            }
        });
    }
    // Wait until the drains have delivered an "on" at least once, so the queries above
    // raced with real updates.
    while (onSeen.load() == 0 && !Quenlar::SystemInfo::getBluetoothEnabled())
        std::this_thread::yield();
    std::thread churn([&] {
        for (int i = 0; i < 200; ++i) {
            QnlMacBluetoothManagerGarbageCollector holder;
            const bool on = holder.IsBTPowerOn();
            (void)on;
        }
    });
    for (std::thread& q : queries)
        q.join();
    churn.join();
    stop = true;
    mainThread.join();
    // The last drain left a valid state behind; the sanitizers judge the interleaving.
    const bool on = Quenlar::SystemInfo::getBluetoothEnabled();
    EXPECT_EQ(fake->value.load() == BluetoothState::PoweredOn, on);
}

} // namespace
