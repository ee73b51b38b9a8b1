/*
 * Turns a Bluetooth state into updates for a delegate, in two halves that share only the
 * overrides. The first builds a small /sys tree in a temporary folder, makes it the root and asks
 * the source for one state, with a lambda answering for the up flags. The second replaces the
 * source with a fake and moves time on by hand: nothing reaches a manager until the test calls
 * MainQueue::drain(). The last test pins the queue's own order and counting, on which the drain
 * counts of the manager tests rest.
 */
#include "platform/BluetoothCentral.h"

#include "platform/MainQueue.h"
#include "ScopedOverrides.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using qnl::platform::BluetoothCentralManager;
using qnl::platform::BluetoothState;
using qnl::platform::MainQueue;
using qnl::platform::SysfsBluetoothAdapterSource;
using qnl::test::TempDir;

namespace {

// --- The kernel's view, from a fixture tree ---

struct Switch {
    std::string name;           // the rfkill "name" attribute ("hci0", "ideapad_bluetooth")
    std::string type;           // "bluetooth", "wlan"
    // File name to content. A file left out is not created at all, so a case can offer state
    // alone, with neither soft nor hard.
    std::map<std::string, std::string> files; // soft / hard / state
};

struct SysfsCase {
    const char* name;
    bool bluetoothFolder;
    std::vector<std::string> entries;         // below /sys/class/bluetooth
    std::vector<Switch> switches;             // below /sys/class/rfkill
    std::map<std::string, std::optional<bool>> up; // the up query's answers; missing = nullopt
    BluetoothState expected;
    std::vector<std::string> asked; // adapters whose up flag is asked, in order
};

// GoogleTest finds this through the namespace of SysfsCase, so it has to stay beside the type.
// Without it a failing case is printed as raw bytes.
void PrintTo(const SysfsCase& c, std::ostream* out)
{
    *out << c.name;
}

class BluetoothSysfs : public ::testing::TestWithParam<SysfsCase> {
protected:
    qnl::test::ScopedOverrides overrides;
};

TEST_P(BluetoothSysfs, StateFromAdaptersAndSwitches)
{
    const SysfsCase& c = GetParam();
    TempDir root;
    // The class folder comes into being only through the file written into it. That file is then
    // an entry of the folder too, and NoAdapter expects it not to count as an adapter.
    if (c.bluetoothFolder)
        qnl::test::writeFile(root / "sys/class/bluetooth/.keep", "");
    for (const std::string& entry : c.entries)
        qnl::test::writeFile(root / "sys/class/bluetooth/" + entry + "/uevent", "DEVTYPE=host\n");
    int index = 0;
    for (const Switch& s : c.switches) {
        // The number is the switch's place in the list and says nothing about the adapter: in
        // OtherAdapterBlocked the switch of hci1 lies in rfkill0. The source therefore has to
        // match by the name file.
        const std::string folder = root / "sys/class/rfkill/rfkill" + std::to_string(index++);
        qnl::test::writeFile(folder + "/name", s.name + "\n");
        qnl::test::writeFile(folder + "/type", s.type + "\n");
        for (const auto& [file, text] : s.files)
            qnl::test::writeFile(folder + "/" + file, text + "\n");
    }
    overrides->root = root.path();
    std::vector<std::string> asked;
    // Each question is recorded before it is answered, so the test also sees which adapters were
    // passed over. A blocked adapter must be settled by its switch alone: SoftBlocked answers true
    // for hci0 and still expects PoweredOff with nobody asked.
    SysfsBluetoothAdapterSource source([&](const std::string& adapter) -> std::optional<bool> {
        asked.push_back(adapter);
        const auto it = c.up.find(adapter);
        return it == c.up.end() ? std::nullopt : it->second;
    });
    EXPECT_EQ(c.expected, source.state());
    // Sorting frees the check from the order in which the folder is listed. An adapter asked twice
    // still shows, as the duplicate stays in the list.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(c.asked, asked);
}

// A 1 in either file is enough to block: soft is the block set by software, hard the one set by a
// physical switch.
const std::map<std::string, std::string> kUnblocked{{"soft", "0"}, {"hard", "0"}};
const std::map<std::string, std::string> kSoftBlocked{{"soft", "1"}, {"hard", "0"}};
const std::map<std::string, std::string> kHardBlocked{{"soft", "0"}, {"hard", "1"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, BluetoothSysfs,
    ::testing::Values(
        SysfsCase{"NoBluetoothFolder", false, {}, {}, {}, BluetoothState::Unsupported, {}},
        SysfsCase{"NoAdapter", true, {}, {}, {}, BluetoothState::Unsupported, {}},
        // Connections and other entries of the class are not adapters.
        SysfsCase{"OnlyAConnection", true, {"hci0:71", "hcix", "hci"}, {}, {}, BluetoothState::Unsupported, {}},
        SysfsCase{"UpWithoutSwitch", true, {"hci0"}, {}, {{"hci0", true}}, BluetoothState::PoweredOn, {"hci0"}},
        SysfsCase{"UpAndUnblocked", true, {"hci0"}, {{"hci0", "bluetooth", kUnblocked}}, {{"hci0", true}},
                  BluetoothState::PoweredOn, {"hci0"}},
        SysfsCase{"Down", true, {"hci0"}, {{"hci0", "bluetooth", kUnblocked}}, {{"hci0", false}},
                  BluetoothState::PoweredOff, {"hci0"}},
        SysfsCase{"SoftBlocked", true, {"hci0"}, {{"hci0", "bluetooth", kSoftBlocked}}, {{"hci0", true}},
                  BluetoothState::PoweredOff, {}},
        SysfsCase{"HardBlocked", true, {"hci0"}, {{"hci0", "bluetooth", kHardBlocked}}, {{"hci0", true}},
                  BluetoothState::PoweredOff, {}},
        SysfsCase{"StateFileBlocked", true, {"hci0"}, {{"hci0", "bluetooth", {{"state", "0"}}}}, {{"hci0", true}},
                  BluetoothState::PoweredOff, {}},
        SysfsCase{"StateFileUnblocked", true, {"hci0"}, {{"hci0", "bluetooth", {{"state", "1"}}}},
                  {{"hci0", true}}, BluetoothState::PoweredOn, {"hci0"}},
        // A radio key of the machine cuts every adapter.
        SysfsCase{"PlatformSwitchBlocked", true, {"hci0", "hci1"},
                  {{"hci0", "bluetooth", kUnblocked}, {"ideapad_bluetooth", "bluetooth", kSoftBlocked}},
                  {{"hci0", true}, {"hci1", true}}, BluetoothState::PoweredOff, {}},
        SysfsCase{"OtherRadioBlocked", true, {"hci0"}, {{"phy0", "wlan", kHardBlocked}}, {{"hci0", true}},
                  BluetoothState::PoweredOn, {"hci0"}},
        SysfsCase{"OtherAdapterBlocked", true, {"hci0", "hci1"}, {{"hci1", "bluetooth", kSoftBlocked}},
                  {{"hci0", true}, {"hci1", true}}, BluetoothState::PoweredOn, {"hci0"}},
        SysfsCase{"OneOfTwoUp", true, {"hci0", "hci1"}, {}, {{"hci0", false}, {"hci1", true}},
                  BluetoothState::PoweredOn, {"hci0", "hci1"}},
        SysfsCase{"UpCannotBeTold", true, {"hci0"}, {}, {}, BluetoothState::Unknown, {"hci0"}},
        SysfsCase{"UnknownBesideBlocked", true, {"hci0", "hci1"}, {{"hci1", "bluetooth", kSoftBlocked}}, {},
                  BluetoothState::Unknown, {"hci0"}},
        SysfsCase{"UnknownBesideDown", true, {"hci0", "hci1"}, {}, {{"hci1", false}}, BluetoothState::Unknown,
                  {"hci0", "hci1"}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// --- Updates on the main queue, from a fake source ---

class FakeSource final : public qnl::platform::BluetoothAdapterSource {
public:
    // Differs from the Unknown a manager starts with, so a test that leaves it alone can still see
    // that a check took place.
    BluetoothState value = BluetoothState::PoweredOff;
    int reads = 0;
    BluetoothState state() override
    {
        ++reads;
        return value;
    }
};

// The library's own monitor, made at load, has its check queued too: counts below are
// taken relative to what the queue holds when idle.
class BluetoothCentral : public ::testing::Test {
protected:
    void SetUp() override
    {
        overrides->bluetoothAdapters = fake;
        // drain() returns how many blocks it ran. The library's own check queues itself again, so
        // this number comes back at each later drain; were it 1, a test with one live manager
        // would expect 2.
        idle = MainQueue::drain();
    }

    // The test keeps its own pointer, so it can change the value and look at the counter after
    // handing the source to the overrides.
    std::shared_ptr<FakeSource> fake = std::make_shared<FakeSource>();
    std::size_t idle = 0;
    qnl::test::ScopedOverrides overrides;
};

TEST_F(BluetoothCentral, UpdatesArriveOnlyWhenTheQueueIsDrained)
{
    fake->value = BluetoothState::PoweredOn;
    std::vector<BluetoothState> seen;
    // Not assumed to be zero: the drain in SetUp() may already have read the fake on behalf of the
    // library's own monitor.
    const int readsBefore = fake->reads;
    BluetoothCentralManager central([&](BluetoothCentralManager& c) { seen.push_back(c.state()); });
    EXPECT_EQ(BluetoothState::Unknown, central.state());
    EXPECT_EQ(readsBefore, fake->reads);
    // The one block more is the check the manager queued when it was made.
    EXPECT_EQ(idle + 1, MainQueue::drain());
    EXPECT_EQ(BluetoothState::PoweredOn, central.state());
    EXPECT_EQ(std::vector<BluetoothState>{BluetoothState::PoweredOn}, seen);
    // No change, no update.
    MainQueue::drain();
    // Two drains, so that a repeated update would show even if it came one round late.
    MainQueue::drain();
    EXPECT_EQ(1u, seen.size());
    // A change is delivered at the next drain, and only then.
    fake->value = BluetoothState::PoweredOff;
    // Changing the source does not reach the manager by itself: state() gives what the last check
    // found.
    EXPECT_EQ(BluetoothState::PoweredOn, central.state());
    MainQueue::drain();
    EXPECT_EQ((std::vector<BluetoothState>{BluetoothState::PoweredOn, BluetoothState::PoweredOff}), seen);
}

TEST_F(BluetoothCentral, FirstUpdateIsDeliveredWhateverTheState)
{
    // The same value the manager starts with. Comparing old and new state alone would deliver
    // nothing here, and a client waiting for its first update would wait for good.
    fake->value = BluetoothState::Unknown;
    int updates = 0;
    BluetoothCentralManager central([&](BluetoothCentralManager&) { ++updates; });
    MainQueue::drain();
    EXPECT_EQ(1, updates);
}

TEST_F(BluetoothCentral, DetachedDelegateHearsNothing)
{
    int updates = 0;
    BluetoothCentralManager central([&](BluetoothCentralManager&) { ++updates; });
    // The check is already queued at this point, so it runs without a delegate and must cope with
    // that.
    central.setDelegate({});
    MainQueue::drain();
    EXPECT_EQ(0, updates);
    // The state is still kept.
    EXPECT_EQ(BluetoothState::PoweredOff, central.state());
}

TEST_F(BluetoothCentral, DelegateMayDetachItself)
{
    int updates = 0;
    BluetoothCentralManager central([&](BluetoothCentralManager& c) {
        // Counted before detaching, because setDelegate() replaces the very callable that is
        // running and its captures may not outlive that call.
        ++updates;
        c.setDelegate({});
    });
    MainQueue::drain();
    fake->value = BluetoothState::PoweredOn;
    MainQueue::drain();
    EXPECT_EQ(1, updates);
}

TEST_F(BluetoothCentral, ReleasedManagerLeavesNothingQueued)
{
    int updates = 0;
    // Held by pointer so that the manager can be destroyed while its next check is still in the
    // queue.
    auto central = std::make_unique<BluetoothCentralManager>([&](BluetoothCentralManager&) { ++updates; });
    MainQueue::drain();
    central.reset();
    fake->value = BluetoothState::PoweredOn;
    // Its pending check finds it gone and stops.
    EXPECT_EQ(idle + 1, MainQueue::drain());
    // The stopped check did not queue itself again, so the count is back to idle. A check that
    // went on would keep it at idle + 1.
    EXPECT_EQ(idle, MainQueue::drain());
    EXPECT_EQ(1, updates);
}

TEST_F(BluetoothCentral, SourceIsReadAtEachUpdateNotAtCreation)
{
    BluetoothCentralManager central({});
    auto other = std::make_shared<FakeSource>();
    other->value = BluetoothState::Unauthorized;
    // Swapped after the manager was made but before its first check. The fake's unmoved counter
    // shows that nothing run by the drain held on to the earlier source.
    overrides->bluetoothAdapters = other;
    const int readsBefore = fake->reads;
    MainQueue::drain();
    EXPECT_EQ(BluetoothState::Unauthorized, central.state());
    EXPECT_EQ(readsBefore, fake->reads);
}

// --- The queue itself ---

TEST(MainQueue, RunsInOrderAndDefersWorkQueuedMeanwhile)
{
    const std::size_t idle = MainQueue::drain();
    std::vector<int> order;
    MainQueue::post([&] { order.push_back(1); });
    MainQueue::post([&] {
        order.push_back(2);
        // Posted while the queue is being drained, so it waits for the next drain. If it ran in
        // the same one, a check that queues itself again would keep drain() from ever returning.
        MainQueue::post([&] { order.push_back(4); });
    });
    MainQueue::post([&] { order.push_back(3); });
    EXPECT_EQ(idle + 3, MainQueue::drain());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
    EXPECT_EQ(idle + 1, MainQueue::drain());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), order);
    EXPECT_EQ(idle, MainQueue::drain());
}

} // namespace
