// Where the machine's serial number comes from.

#include "SerialNumber.h"

#include "Seam.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <map>

using qnl::platform::Seam;

namespace {

struct SerialCase {
    const char* name;
    std::map<std::string, std::string> files; // below the fixture root
    std::optional<std::string> expected;
};

void PrintTo(const SerialCase& c, std::ostream* os)
{
    *os << c.name;
}

const char* const kProduct = "sys/class/dmi/id/product_serial";
const char* const kBoard = "sys/class/dmi/id/board_serial";
const char* const kMachineId = "etc/machine-id";

const SerialCase kCases[] = {
    {"ProductSerial", {{kProduct, "PF2ABC12\n"}, {kBoard, "BRD1\n"}, {kMachineId, "0f1e\n"}}, "PF2ABC12"},
    {"BoardWhenProductIsPlaceholder", {{kProduct, "To Be Filled By O.E.M.\n"}, {kBoard, "BRD1\n"}}, "BRD1"},
    {"PlaceholdersInAnyCase", {{kProduct, "DEFAULT STRING"}, {kBoard, "system serial number"}, {kMachineId, "abc\n"}}, "abc"},
    {"AllZeroIsNoSerial", {{kProduct, "0000000000"}, {kMachineId, "abc"}}, "abc"},
    {"BlankFilesAreAbsent", {{kProduct, "  \n"}, {kBoard, ""}, {kMachineId, "abc"}}, "abc"},
    {"BlanksAroundAreDropped", {{kProduct, "  SN 42 \n"}}, "SN 42"},
    {"MachineIdAlone", {{kMachineId, "5c1e6d7f9a8b4c3d2e1f0a9b8c7d6e5f\n"}}, "5c1e6d7f9a8b4c3d2e1f0a9b8c7d6e5f"},
    {"Nothing", {}, std::nullopt},
};

class SerialNumberSources : public testing::TestWithParam<SerialCase> {
protected:
    void SetUp() override { Seam::setRoot(dir.path()); }
    void TearDown() override { Seam::setRoot("/"); }
    qnl::test::TempDir dir;
};

} // namespace

TEST_P(SerialNumberSources, FirstRealValueWins)
{
    for (const auto& [path, text] : GetParam().files)
        qnl::test::writeFile(dir / path, text);
    EXPECT_EQ(GetParam().expected, qnl::platform::machineSerialNumber());
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialNumberSources, testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });
