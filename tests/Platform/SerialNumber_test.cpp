// Where the machine's serial number comes from.

#include "platform/SerialNumber.h"

#include "TestUtils.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>


namespace {

// One arrangement of files and the serial number it must lead to; nullopt means that no source
// gave a usable value.
struct SerialCase {
    const char* name;
    std::map<std::string, std::string> files; // below the fixture root
    std::optional<std::string> expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const SerialCase& c, std::ostream* os)
{
    *os << c.name;
}

const char* const kProduct = "sys/class/dmi/id/product_serial";
const char* const kBoard = "sys/class/dmi/id/board_serial";
const char* const kMachineId = "etc/machine-id";
const char* const kDbusId = "var/lib/dbus/machine-id";
const char* const kId = "5c1e6d7f9a8b4c3d2e1f0a9b8c7d6e5f";

// An accepted id is 32 hex digits, not all zero, and comes back in lower case without its line
// feed. A value that fails, such as "uninitialized", does not end the search: the D-Bus copy is
// tried next. The long case has a valid id at the front, but 32 + 1000 characters make the file as
// a whole unacceptable.
const SerialCase kCases[] = {
    // Firmware serials are root-only: never a source, whoever asks.
    {"MachineIdOverFirmwareSerials", {{kProduct, "PF2ABC12\n"}, {kBoard, "BRD1\n"}, {kMachineId, std::string(kId) + "\n"}}, kId},
    {"FirmwareSerialAloneIsNothing", {{kProduct, "PF2ABC12\n"}, {kBoard, "BRD1\n"}}, std::nullopt},
    {"MachineIdAlone", {{kMachineId, std::string(kId) + "\n"}}, kId},
    {"UpperCaseIsFolded", {{kMachineId, "5C1E6D7F9A8B4C3D2E1F0A9B8C7D6E5F"}}, kId},
    {"DbusCopyWhenEtcHasNone", {{kDbusId, std::string(kId) + "\n"}}, kId},
    {"FirstBootPlaceholderIsNothing", {{kMachineId, "uninitialized\n"}, {kDbusId, std::string(kId) + "\n"}}, kId},
    {"WrongLengthIsNothing", {{kMachineId, "abc\n"}}, std::nullopt},
    {"NotHexIsNothing", {{kMachineId, "5c1e6d7f9a8b4c3d2e1f0a9b8c7d6e5g\n"}}, std::nullopt},
    {"AllZeroIsNothing", {{kMachineId, "00000000000000000000000000000000\n"}}, std::nullopt},
    {"LongFileIsNothing", {{kMachineId, std::string(kId) + std::string(1000, ' ')}}, std::nullopt},
    {"Nothing", {}, std::nullopt},
};

class SerialNumberSources : public testing::TestWithParam<SerialCase> {
protected:
    void SetUp() override { overrides->root = dir.path(); }
    // Declared before overrides, so it is destroyed after them: the root never points to a
    // directory that is already gone.
    qnl::test::TempDir dir;
    qnl::test::ScopedOverrides overrides;
};

} // namespace

TEST_P(SerialNumberSources, FirstRealValueWins)
{
    for (const auto& [path, text] : GetParam().files)
        qnl::test::writeFile(dir / path, text);
    EXPECT_EQ(GetParam().expected, qnl::platform::machineSerialNumber());
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, SerialNumberSources, testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// One machine, one answer: root (who may read the firmware serials) and any other account.
TEST(SerialNumberAccounts, EveryAccountReadsTheSameSource)
{
    qnl::test::TempDir dir;
    qnl::test::writeFile(dir / kProduct, "PF2ABC12\n");
    qnl::test::writeFile(dir / kMachineId, std::string(kId) + "\n");
    // With mode 0400 only the owner and root can read the firmware serial, which gives the two
    // accounts a different view of the same tree.
    ASSERT_EQ(0, ::chmod((dir / kProduct).c_str(), 0400));
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
    qnl::test::ScopedOverrides overrides;
    overrides->root = dir.path();
    const std::optional<std::string> here = qnl::platform::machineSerialNumber();
    // The value read in this process is compared inside the function run as the ordinary user;
    // only the verdict comes back, 0 for equal.
    const int other = qnl::test::exitCodeAsOrdinaryUser([&] { return qnl::platform::machineSerialNumber() == here ? 0 : 1; });
    EXPECT_EQ(std::optional<std::string>(kId), here);
    EXPECT_EQ(0, other);
}

// What stands at the path is never waited on.
TEST(SerialNumberAccounts, FifoAtTheMachineIdIsNothing)
{
    qnl::test::TempDir dir;
    // Written only so that the etc folder exists, which mkfifo does not create itself.
    qnl::test::writeFile(dir / "etc/keep", "");
    ASSERT_EQ(0, ::mkfifo((dir / kMachineId).c_str(), 0644));
    qnl::test::ScopedOverrides overrides;
    overrides->root = dir.path();
    // The fifo has no writer, so a source opened in blocking mode would stall here instead of
    // answering nullopt.
    const std::optional<std::string> answer = qnl::platform::machineSerialNumber();
    EXPECT_EQ(std::nullopt, answer);
}
