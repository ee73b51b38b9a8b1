// The registry of test overrides and its scoped guard: what is in force, and that a guard
// always puts back what it found.
#include "platform/Kernel.h"
#include "platform/Overrides.h"
#include "platform/Seam.h"
#include "Fakes.h"
#include "ScopedOverrides.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using qnl::platform::Seam;
using qnl::test::ScopedOverrides;

namespace {

TEST(Overrides, NothingInstalledMeansTheMachine)
{
    const qnl::platform::Overrides& none = qnl::platform::overrides();
    EXPECT_EQ("/", none.root);
    EXPECT_FALSE(none.environment.has_value());
    EXPECT_EQ(nullptr, none.clock);
    EXPECT_EQ(nullptr, none.kernel);
    EXPECT_EQ(nullptr, none.diskImageTool);
    EXPECT_EQ(nullptr, none.bluetoothAdapters);
    EXPECT_FALSE(static_cast<bool>(none.loadedObjects));
    EXPECT_TRUE(none.openerProgram.empty());
    EXPECT_FALSE(none.alreadyAdministrator.has_value());
    EXPECT_EQ("/", Seam::root());
    EXPECT_EQ("/proc/cpuinfo", Seam::path("/proc/cpuinfo"));
}

TEST(Overrides, GuardsNestAndEachPutsBackWhatItFound)
{
    qnl::test::FakeKernel kernel;
    kernel.value.name = "Fake";
    {
        ScopedOverrides outer;
        outer->root = "/fx";
        outer->kernel = &kernel;
        {
            ScopedOverrides inner;
            // The inner guard starts from the outer one's fields.
            EXPECT_EQ("/fx/proc/cpuinfo", Seam::path("/proc/cpuinfo"));
            EXPECT_EQ("Fake", qnl::platform::kernelIdentity().name);
            inner->root = "/other/";
            inner->environment = qnl::test::Environment{};
            EXPECT_EQ("/other/proc/cpuinfo", Seam::path("/proc/cpuinfo"));
            EXPECT_EQ(std::nullopt, Seam::getEnv("PATH"));
        }
        EXPECT_EQ("/fx", Seam::root());
        EXPECT_EQ("Fake", qnl::platform::kernelIdentity().name);
        EXPECT_FALSE(qnl::platform::overrides().environment.has_value());
    }
    EXPECT_EQ("/", Seam::root());
    EXPECT_EQ(nullptr, qnl::platform::overrides().kernel);
}

// A test that stops half-way (a fatal assertion returns, an exception unwinds) still leaves
// the machine as it found it for the next test of the binary.
void failsWithAFixtureRoot()
{
    ScopedOverrides overrides;
    overrides->root = "/fixture";
    FAIL() << "stopped half-way";
}

void throwsWithAFixtureRoot()
{
    ScopedOverrides overrides;
    overrides->root = "/fixture";
    throw std::runtime_error("stopped half-way");
}

TEST(Overrides, GuardLeftEarlyStillRestores)
{
    EXPECT_FATAL_FAILURE(failsWithAFixtureRoot(), "stopped half-way");
    EXPECT_EQ("/", Seam::root());
    EXPECT_THROW(throwsWithAFixtureRoot(), std::runtime_error);
    EXPECT_EQ("/", Seam::root());
}

TEST(Overrides, EmptyRootReadsAsSlash)
{
    ScopedOverrides overrides;
    overrides->root = "";
    EXPECT_EQ("/", Seam::root());
    EXPECT_EQ("/etc/passwd", Seam::path("/etc/passwd"));
}

// Installed before the threads start, read by all of them at once.
TEST(OverridesConcurrency, ReadersOnManyThreadsSeeTheInstalledFields)
{
    qnl::test::FakeKernel kernel;
    kernel.value.machine = "x86_64";
    ScopedOverrides overrides;
    overrides->root = "/fx";
    overrides->environment = qnl::test::Environment{{"HOME", "/home/ann"}};
    overrides->kernel = &kernel;
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                if (Seam::path("/etc") != "/fx/etc" || Seam::getEnv("HOME") != std::optional<std::string>("/home/ann") ||
                    qnl::platform::kernelIdentity().machine != "x86_64")
                    ++wrong;
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(0, wrong.load());
}

} // namespace
