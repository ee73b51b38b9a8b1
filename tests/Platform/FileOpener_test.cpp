/*
 * Checks that opening a file starts an external program with exactly one argument, the file's
 * absolute path, and that success depends on how that program ends. A small recording program
 * stands in for the desktop's opener, found either through PATH or through an override, and writes
 * down the arguments it receives. The tests read that record to see whether the program ran and
 * what it was given. PATH belongs to the whole process, so the fixture saves it before each test
 * and puts it back afterwards.
 */
#include "platform/FileOpener.h"
#include "ImageTestSupport.h"
#include "ScopedOverrides.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using qnl::platform::FileOpener;
using qnl::test::TempDir;

namespace {

class FileOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        // When PATH was unset, this fallback is also what TearDown leaves behind.
        savedPath = path != nullptr ? path : "/usr/bin:/bin";
    }
    void TearDown() override { ::setenv("PATH", savedPath.c_str(), 1); }
    std::string record() const { return dir / "opened"; }

    TempDir dir;
    std::string savedPath;
    qnl::test::ScopedOverrides overrides;
};

TEST_F(FileOpenerTest, DefaultOpenerIsFoundOnPathAndGetsOneArgument)
{
    // The name matters: no override is set here, so the program is found only as xdg-open in the
    // first folder on PATH.
    qnl::test::writeRecordingProgram(dir / "bin/xdg-open", record());
    ::setenv("PATH", (dir / "bin:" + savedPath).c_str(), 1);
    // Spaces, quotes, substitutions, a semicolon and a newline would be split or run if a shell
    // saw them. The whole name must arrive as one argument. The last name starts with a dash, like
    // an option.
    for (const std::string name : {"plain.pkg", "sp ace 'q' \"dq\" $(touch pwned) `touch pwned` ;x\n.pkg",
                                   "-rf.pkg"}) {
        SCOPED_TRACE(name);
        ::unlink(record().c_str());
        qnl::test::writeFile(dir / name, "");
        ASSERT_TRUE(FileOpener::openFile(dir / name));
        EXPECT_EQ(std::vector<std::string>{dir / name}, qnl::test::recordedArguments(record()));
    }
    EXPECT_FALSE(qnl::test::exists(dir / "pwned"));
}

TEST_F(FileOpenerTest, RelativePathIsMadeAbsolute)
{
    qnl::test::writeRecordingProgram(dir / "opener", record());
    overrides->openerProgram = dir / "opener";
    qnl::test::writeFile(dir / "-option", "");
    char previous[4096];
    ASSERT_NE(nullptr, ::getcwd(previous, sizeof previous));
    // The relative name is resolved against the working directory, which is shared by the process.
    // It is restored before the result is checked, so a failed expectation leaves later tests
    // unaffected.
    ASSERT_EQ(0, ::chdir(dir.path().c_str()));
    const bool opened = FileOpener::openFile("-option");
    ASSERT_EQ(0, ::chdir(previous));
    EXPECT_TRUE(opened);
    // The absolute path starts with a slash, so the opener cannot take the name for an option.
    EXPECT_EQ(std::vector<std::string>{dir / "-option"}, qnl::test::recordedArguments(record()));
}

TEST_F(FileOpenerTest, FailuresAnswerFalse)
{
    qnl::test::writeFile(dir / "file", "");
    // No entry: the opener is not even started.
    qnl::test::writeRecordingProgram(dir / "opener", record());
    overrides->openerProgram = dir / "opener";
    EXPECT_FALSE(FileOpener::openFile(dir / "missing"));
    EXPECT_FALSE(FileOpener::openFile(""));
    EXPECT_FALSE(qnl::test::exists(record()));
    // The opener fails.
    qnl::test::writeRecordingProgram(dir / "failing", record(), 4);
    overrides->openerProgram = dir / "failing";
    EXPECT_FALSE(FileOpener::openFile(dir / "file"));
    // The record was absent a few lines above, so its presence shows that this program did run and
    // that its failure was passed on.
    EXPECT_TRUE(qnl::test::exists(record()));
    // There is no opener, by path or by name.
    overrides->openerProgram = dir / "none";
    EXPECT_FALSE(FileOpener::openFile(dir / "file"));
    // PATH is then reduced to a folder that this test never creates, so a lookup by name finds no
    // program.
    overrides->openerProgram = "";
    ::setenv("PATH", (dir / "empty-bin").c_str(), 1);
    EXPECT_FALSE(FileOpener::openFile(dir / "file"));
}

} // namespace
