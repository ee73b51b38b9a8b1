// Starting and stopping the log writer: which arguments start it, what a failed start
// leaves behind, and which appenders it re-points.

#include "LogConfig.h"
#include "LogWriter.h"
#include "TestUtils.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qnl::test;

namespace {

struct Fixture {
    TempDir dir;
    std::string config = dir / "log4cxx.xml";
    std::string logs = dir / "logs";
    std::string placeholder = dir / "placeholder";

    Fixture() { writeFile(config, standardConfiguration(placeholder)); }
    int init(const char* base = "Host") { return LogWriter_init(config.c_str(), logs.c_str(), base, nullptr); }
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(LogWriterInit, RunningFollowsStartAndStopAndNeverComesBack)
{
    Fixture f;
    EXPECT_FALSE(LogWriter_running());
    ASSERT_EQ(0, f.init());
    EXPECT_TRUE(LogWriter_running());
    LogWriter_stop();
    EXPECT_FALSE(LogWriter_running());
    EXPECT_EQ(-1, f.init());
    EXPECT_FALSE(LogWriter_running());
    LogWriter_info("after stop", "src", "Unitkeeper");
    EXPECT_FALSE(contains(readFile(f.logs + "/Host.log"), "after stop"));
    EXPECT_FALSE(contains(readFile(f.logs + "/Unitkeeper.log"), "after stop"));
}

TEST(LogWriterInit, SecondStartAnswersMinusOneAndChangesNothing)
{
    Fixture f;
    ASSERT_EQ(0, f.init("First"));
    const std::string otherLogs = f.dir / "other";
    EXPECT_EQ(-1, LogWriter_init(f.config.c_str(), otherLogs.c_str(), "Second", "other.logger"));
    LogWriter_info("still here", "src", "<>");
    EXPECT_TRUE(contains(readFile(f.logs + "/First.log"), "still here"));
    EXPECT_FALSE(exists(otherLogs));
}

TEST(LogWriterInit, StartsFileAppendersAtTheirFilesInTheLogFolder)
{
    Fixture f;
    ASSERT_EQ(0, f.init());
    LogWriter_info("hello", "src", "<>");
    EXPECT_TRUE(contains(readFile(f.logs + "/Host.log"), "hello"));
    EXPECT_TRUE(contains(readFile(f.logs + "/Host.xml"), "hello"));
    for (const char* file : {"QNLSkyrelay.log", "Unitkeeper.log", "Flashkeeper.log", "Tallykeeper.log"})
        EXPECT_TRUE(exists(f.logs + "/" + file)) << file;
    // The configured placeholder files may have been opened by the configurator, but get
    // no lines once the appenders are re-pointed.
    EXPECT_FALSE(contains(readFile(f.placeholder + "/main.log"), "hello"));
}

TEST(LogWriterInit, MissingConfigurationFailsButKeepsTheCreatedFolderAndAllowsRetry)
{
    Fixture f;
    const std::string missing = f.dir / "nope.xml";
    const std::string logs = f.dir / "a/b/logs";
    EXPECT_EQ(-1, LogWriter_init(missing.c_str(), logs.c_str(), "Host", nullptr));
    EXPECT_TRUE(boost::filesystem::is_directory(logs));
    EXPECT_FALSE(LogWriter_running());
    EXPECT_EQ(0, LogWriter_init(f.config.c_str(), logs.c_str(), "Host", nullptr));
    EXPECT_TRUE(LogWriter_running());
}

TEST(LogWriterInit, ConfigurationPathThatIsAFolderFails)
{
    Fixture f;
    EXPECT_EQ(-1, LogWriter_init(f.dir.path().c_str(), f.logs.c_str(), "Host", nullptr));
    EXPECT_FALSE(LogWriter_running());
}

TEST(LogWriterInit, LogFolderThatCannotBeCreatedFails)
{
    Fixture f;
    writeFile(f.dir / "plain", "x");
    const std::string below = f.dir / "plain/logs";
    EXPECT_EQ(-1, LogWriter_init(f.config.c_str(), below.c_str(), "Host", nullptr));
    EXPECT_FALSE(LogWriter_running());
}

TEST(LogWriterInit, LogFolderNamingARegularFileCountsAsPresent)
{
    Fixture f;
    const std::string file = f.dir / "plain";
    writeFile(file, "x");
    EXPECT_EQ(0, LogWriter_init(f.config.c_str(), file.c_str(), "Host", nullptr));
    EXPECT_TRUE(LogWriter_running());
    EXPECT_EQ("x", readFile(file));
}

TEST(LogWriterInit, UnreadableConfigurationStatusThrows)
{
    Fixture f;
    // A name longer than any file system allows cannot be examined: the error is neither
    // "not found" nor "not a directory", so it reaches the caller.
    const std::string tooLong = f.dir / std::string(300, 'c');
    EXPECT_THROW(LogWriter_init(tooLong.c_str(), f.logs.c_str(), "Host", nullptr),
                 boost::filesystem::filesystem_error);
    EXPECT_FALSE(LogWriter_running());
    // The lock was released on the way out.
    EXPECT_EQ(0, f.init());
}

TEST(LogWriterInit, MalformedConfigurationStillStarts)
{
    Fixture f;
    writeFile(f.config, "<log4j:configuration><appender name=");
    EXPECT_EQ(0, f.init());
    EXPECT_TRUE(LogWriter_running());
}

TEST(LogWriterInit, StopBeforeStartLeavesAStartedWriterSilent)
{
    Fixture f;
    LogWriter_stop();
    EXPECT_EQ(0, f.init());
    EXPECT_FALSE(LogWriter_running());
    LogWriter_error("silent", "src", "Unitkeeper");
    EXPECT_FALSE(contains(readFile(f.logs + "/Host.log"), "silent"));
    EXPECT_EQ(LogLevel_Unknown, LogWriter_getLogLevel());
}

TEST(LogWriterInit, TrailingSlashOnTheFolderGivesTheSameFiles)
{
    Fixture f;
    const std::string withSlash = f.logs + "/";
    ASSERT_EQ(0, LogWriter_init(f.config.c_str(), withSlash.c_str(), "Host", nullptr));
    LogWriter_info("slash", "src", "Tallykeeper");
    EXPECT_TRUE(contains(readFile(f.logs + "/Host.log"), "slash"));
    EXPECT_TRUE(contains(readFile(f.logs + "/Tallykeeper.log"), "slash"));
}

TEST(LogWriterInit, OnlySizeRollingAppendersOfTheRightLoggersAreRepointed)
{
    TempDir dir;
    const std::string kept = dir / "kept/plain.log";
    const std::string elsewhere = dir / "kept/elsewhere.log";
    const std::string misplaced = dir / "kept/misplaced.log";
    // A plain file appender under the rolling name, a rolling appender of that name on
    // another logger, and a module appender attached to the wrong logger.
    std::string body = appender("RollingFileAppender", kept, "%m%n", kPlainFile) +
                       appender("Elsewhere", elsewhere, "%m%n") +
                       "<appender name=\"UnitkeeperAppender\" class=\"org.apache.log4j.RollingFileAppender\">"
                       "<param name=\"File\" value=\"" + misplaced + "\"/><param name=\"Encoding\" value=\"UTF-8\"/>"
                       "<layout class=\"org.apache.log4j.PatternLayout\"><param name=\"ConversionPattern\" value=\"%m%n\"/></layout></appender>" +
                       logger("com.quenlar.varnick", {"UnitkeeperAppender"}, "", true) +
                       logger("UnitkeeperLogger", {}) + root({"RollingFileAppender"});
    (void)elsewhere;
    writeFile(dir / "c.xml", configuration(body));
    const std::string logs = dir / "logs";
    ASSERT_EQ(0, LogWriter_init((dir / "c.xml").c_str(), logs.c_str(), "Host", nullptr));
    LogWriter_info("where", "src", "<>");
    EXPECT_TRUE(contains(readFile(kept), "where"));
    EXPECT_TRUE(contains(readFile(misplaced), "where"));
    EXPECT_FALSE(exists(logs + "/Host.log"));
    EXPECT_FALSE(exists(logs + "/Unitkeeper.log"));
}

TEST(LogWriterInit, UndeclaredModuleLoggersWriteThroughTheRootAtEveryLevel)
{
    TempDir dir;
    writeFile(dir / "c.xml",
              configuration(appender("RollingFileAppender", dir / "p.log") + root({"RollingFileAppender"}, "error")));
    const std::string logs = dir / "logs";
    ASSERT_EQ(0, LogWriter_init((dir / "c.xml").c_str(), logs.c_str(), "Host", nullptr));
    LogWriter_trace("routed trace", "src", "Flashkeeper");
    const std::string text = readFile(logs + "/Host.log");
    // The main logger inherits ERROR and drops the line; the module logger, at ALL,
    // hands it to the root's appenders by additivity.
    EXPECT_EQ(1u, std::count(text.begin(), text.end(), '\n'));
    EXPECT_TRUE(contains(text, "TRACE|RefId:["));
    EXPECT_TRUE(contains(text, "src - routed trace"));
}

TEST(LogWriterInit, ConfiguredModuleLevelIsReplacedByAll)
{
    TempDir dir;
    writeFile(dir / "c.xml",
              configuration(appender("RollingFileAppender", dir / "p.log") +
                            appender("SkyrelayAppender", dir / "s.log") +
                            logger("SkyrelayLogger", {"SkyrelayAppender"}, "fatal") +
                            root({"RollingFileAppender"}, "all")));
    const std::string logs = dir / "logs";
    ASSERT_EQ(0, LogWriter_init((dir / "c.xml").c_str(), logs.c_str(), "Host", nullptr));
    LogWriter_debug("module debug", "src", "QNLSkyrelay");
    EXPECT_TRUE(contains(readFile(logs + "/QNLSkyrelay.log"), "DEBUG|RefId:["));
}

TEST(LogWriterInit, Utf8PathsAndTextReachTheFileUnchanged)
{
    Fixture f;
    const std::string logs = f.dir / "journaux-\xC3\xA9t\xC3\xA9";
    ASSERT_EQ(0, LogWriter_init(f.config.c_str(), logs.c_str(), "H\xC3\xB4te", nullptr));
    LogWriter_info("caf\xC3\xA9 \xE2\x82\xAC", "source-\xC3\xBC", "Unitkeeper");
    const std::string expected = "source-\xC3\xBC - caf\xC3\xA9 \xE2\x82\xAC";
    EXPECT_TRUE(contains(readFile(logs + "/H\xC3\xB4te.log"), expected));
    EXPECT_TRUE(contains(readFile(logs + "/Unitkeeper.log"), expected));
}
