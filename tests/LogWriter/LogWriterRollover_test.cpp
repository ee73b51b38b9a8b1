// Re-pointed appenders roll over under the new file's name, keeping the configured
// size and backup count.

#include "LogConfig.h"
#include "LogWriter.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

using namespace qnl::test;

TEST(LogWriterRollover, BackupsFollowTheRepointedFiles)
{
    TempDir dir;
    const std::string small = "<param name=\"MaxFileSize\" value=\"1KB\"/><param name=\"MaxBackupIndex\" value=\"2\"/>";
    const std::string placeholder = dir / "placeholder";
    const std::string body = appender("RollingFileAppender", placeholder + "/main.log", "%m%n", kRolling, small) +
                             appender("FlashkeeperAppender", placeholder + "/flash.log", "%m%n", kRolling, small) +
                             logger("FlashkeeperLogger", {"FlashkeeperAppender"}) + root({"RollingFileAppender"});
    writeFile(dir / "c.xml", configuration(body));
    const std::string logs = dir / "logs";
    ASSERT_EQ(0, LogWriter_init((dir / "c.xml").c_str(), logs.c_str(), "Host", nullptr));

    const std::string filler(100, 'x');
    for (int i = 0; i < 60; ++i) // about 8 KB: several roll-overs of 1 KB files
        LogWriter_info((std::to_string(i) + filler).c_str(), "src", "Flashkeeper");

    const std::vector<std::string> expected{"Flashkeeper.log", "Flashkeeper.log.1", "Flashkeeper.log.2",
                                            "Host.log", "Host.log.1", "Host.log.2"};
    EXPECT_EQ(expected, listFolder(logs));
    for (const auto& name : listFolder(placeholder))
        EXPECT_EQ(std::string::npos, name.find(".1")) << "backup left on the configured name: " << name;
    // Backup count and size limit are the configuration's: three files of about 1 KB each,
    // the newest line in the live file.
    for (const auto& name : expected)
        EXPECT_LT(readFile(logs + "/" + name).size(), 1024u + 200u) << name;
    EXPECT_NE(std::string::npos, readFile(logs + "/Host.log").find("59" + filler));
    EXPECT_NE(std::string::npos, readFile(logs + "/Flashkeeper.log").find("59" + filler));
}
