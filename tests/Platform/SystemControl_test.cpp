/*
 * Checks systemControlText, which answers a few named values from files below a root and from the
 * kernel's machine name. Each case writes its files into a temporary root, sets the machine name
 * in a fake kernel and compares the complete answer, terminator included. A name or source that
 * yields nothing must give nullopt, which differs from an empty value.
 */
#include "platform/Kernel.h"
#include "platform/SystemControl.h"
#include "Fakes.h"
#include "TestUtils.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <optional>
#include <string>

using qnl::platform::systemControlText;

using qnl::test::FakeKernel;

namespace {

using namespace std::string_literals;


struct TextCase {
    const char* label;
    std::map<std::string, std::string> files; // below the fixture root
    std::string machine;
    const char* name;
    // Holds the zero byte that ends a present value, so an empty model is one byte long and not
    // nullopt.
    std::optional<std::string> expected;
};

// Case labels in test output, not bytes.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.label;
}

class SystemControlText : public ::testing::TestWithParam<TextCase> {
protected:
    // The overrides keep a pointer to the fixture's own kernel, so a test body can still change
    // kernel.value afterwards and the call under test sees it.
    void SetUp() override
    {
        overrides->root = dir.path();
        overrides->kernel = &kernel;
    }

    qnl::test::TempDir dir;
    FakeKernel kernel;
    // Last member, so destroyed first: the overrides end while the directory and the fake kernel
    // they refer to still exist.
    qnl::test::ScopedOverrides overrides;
};

// Must stay above kTextCases: globals of one source file are initialised in order, and the table
// copies these strings.
const std::string kX86 = qnl::test::readFile(qnl::test::fixture("facts/cpuinfo-x86"));
const std::string kArm = qnl::test::readFile(qnl::test::fixture("facts/cpuinfo-arm"));

// The s suffix keeps zero bytes inside a literal; without it "AB\0CD\n" would shrink to "AB". In
// the exact-key case "model name extra" and "model" are passed over, and the brand keeps its two
// trailing blanks.
const TextCase kTextCases[] = {
    {"BrandIsTheFirstModelName", {{"proc/cpuinfo", kX86}}, "x86_64", "machdep.cpu.brand_string",
     "Intel(R) Core(TM) i7-4770HQ CPU @ 2.20GHz\0"s},
    {"NoModelNameIsNoBrand", {{"proc/cpuinfo", kArm}}, "aarch64", "machdep.cpu.brand_string", std::nullopt},
    {"NoCpuinfoIsNoBrand", {}, "x86_64", "machdep.cpu.brand_string", std::nullopt},
    {"OnlyTheExactKeyCounts",
     {{"proc/cpuinfo", "model name extra\t: Wrong\nmodel\t\t: 70\nmodel name:Right Brand  \n"}}, "x86_64",
     "machdep.cpu.brand_string", "Right Brand  \0"s},
    {"ModelFromDmiWithoutItsLineFeed", {{"sys/class/dmi/id/product_name", "ThinkPad X1 Carbon\n"}}, "x86_64",
     "hw.model", "ThinkPad X1 Carbon\0"s},
    {"EmptyModelStillHasItsTerminator", {{"sys/class/dmi/id/product_name", "\n"}}, "x86_64", "hw.model", "\0"s},
    {"ZeroBytesOfTheSourceAreKept", {{"sys/class/dmi/id/product_name", "AB\0CD\n"s}}, "x86_64", "hw.model",
     "AB\0CD\0"s},
    {"NoDmiIsNoModel", {}, "x86_64", "hw.model", std::nullopt},
    {"MachineFromTheKernel", {}, "aarch64", "hw.machine", "aarch64\0"s},
    {"UnknownMachineIsNothing", {}, "", "hw.machine", std::nullopt},
    {"UnknownNameIsNothing", {{"sys/class/dmi/id/product_name", "X\n"}}, "x86_64", "hw.nothing", std::nullopt},
    {"NamesAreExact", {{"sys/class/dmi/id/product_name", "X\n"}}, "x86_64", "HW.MODEL", std::nullopt},
};

TEST_P(SystemControlText, AnswersTheValueWithItsTerminator)
{
    const TextCase& c = GetParam();
    for (const auto& [file, text] : c.files)
        qnl::test::writeFile(dir / file, text);
    kernel.value.machine = c.machine;
    EXPECT_EQ(c.expected, systemControlText(c.name));
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemControlText, ::testing::ValuesIn(kTextCases),
                         [](const auto& p) { return std::string(p.param.label); });

} // namespace
