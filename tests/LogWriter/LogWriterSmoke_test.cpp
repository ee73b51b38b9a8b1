/*
 * Starts the writer from the example configuration and checks that an info line reaches Host.log
 * in the folder given to LogWriter_init.
 */
#include "LogWriter.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

TEST(LogWriterSmoke, StartsAndWritesMainLog)
{
    qnl::test::TempDir dir;
    ASSERT_EQ(0, LogWriter_init(QNL_SOURCE_DIR "/examples/config/log4cxx.xml", dir.path().c_str(), "Host", nullptr));
    LogWriter_info("hello", "src", "<>");
    const std::string text = qnl::test::readFile(dir / "Host.log");
    EXPECT_NE(std::string::npos, text.find("src - hello"));
}
