// Level control, the log proxy and the function tracer.

#include "CaseName.h"
#include "LogConfig.h"
#include "LogWriter.h"
#include "TestUtils.h"
#include "funclog.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace qnl::test;

namespace {

struct Started {
    // Must stay declared before logs, whose initializer uses it: members are initialized in
    // declaration order.
    TempDir dir;
    std::string logs = dir / "logs";

    // mainLevel: the level the configuration gives the main logger ("" for none).
    explicit Started(const std::string& mainLevel = "", const std::string& rootLevel = "all")
    {
        std::string body = appender("RollingFileAppender", dir / "p.log", "%p|%m%n") +
                           appender("UnitkeeperAppender", dir / "u.log", "%p|%m%n") +
                           logger("UnitkeeperLogger", {"UnitkeeperAppender"});
        // With an empty level main.logger gets no entry at all, so it has no level of its own. The
        // LogLevel_Unknown case below rests on this.
        if (!mainLevel.empty())
            body += logger("main.logger", {}, mainLevel, true);
        body += root({"RollingFileAppender"}, rootLevel);
        writeFile(dir / "c.xml", configuration(body));
        // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor.
        // The exception fails the test instead of letting it go on without a writer.
        if (LogWriter_init((dir / "c.xml").c_str(), logs.c_str(), "Host", "main.logger") != 0)
            throw std::runtime_error("log writer did not start");
    }
    std::vector<std::string> main() const { return readLines(logs + "/Host.log"); }
    std::vector<std::string> unitkeeper() const { return readLines(logs + "/Unitkeeper.log"); }
};

} // namespace

TEST(LogWriterLevel, EveryLevelNumberReadsBackAfterBeingSet)
{
    Started writer;
    // 0 to 7 is the whole accepted range; 9 and -1 are tried in a test of their own below.
    for (int level = 0; level <= 7; ++level) {
        LogWriter_setLogLevel(static_cast<LogLevel>(level));
        EXPECT_EQ(level, LogWriter_getLogLevel());
    }
}

struct ConfiguredLevel {
    const char* config;
    LogLevel expected;
};

void PrintTo(const ConfiguredLevel& c, std::ostream* out)
{
    *out << '"' << c.config << '"';
}

class LogWriterConfiguredLevel : public testing::TestWithParam<ConfiguredLevel> {};

TEST_P(LogWriterConfiguredLevel, QueryAnswersTheConfiguredOwnLevel)
{
    // The root is set to warn so that an inherited level can be told from an own one: with no main
    // level configured, a query that fell back to the root would answer Warn instead of Unknown.
    Started writer(GetParam().config, "warn");
    EXPECT_EQ(GetParam().expected, LogWriter_getLogLevel());
}

INSTANTIATE_TEST_SUITE_P(Configs, LogWriterConfiguredLevel,
                         testing::Values(ConfiguredLevel{"", LogLevel_Unknown}, ConfiguredLevel{"off", LogLevel_Off},
                                         ConfiguredLevel{"fatal", LogLevel_Fatal}, ConfiguredLevel{"error", LogLevel_Error},
                                         ConfiguredLevel{"warn", LogLevel_Warn}, ConfiguredLevel{"info", LogLevel_Info},
                                         ConfiguredLevel{"debug", LogLevel_Debug}, ConfiguredLevel{"trace", LogLevel_Trace},
                                         ConfiguredLevel{"all", LogLevel_All}),
                         [](const auto& p) { return qnl::test::caseName(p.param.config); });

TEST(LogWriterLevel, FatalStillWritesTheInfoConfirmation)
{
    Started writer;
    LogWriter_setLogLevel(LogLevel_Fatal);
    LogWriter_error("dropped", "src", "<>");
    const auto lines = writer.main();
    // The error is dropped at level Fatal, yet the confirmation, itself an INFO line, is written.
    // One line therefore means both that the confirmation got through and that the error did not.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("INFO|LogWriter_setLogLevel - Log level set to: 1", lines[0]);
}

TEST(LogWriterLevel, OffSilencesTheMainLogWithoutConfirmationButNotModules)
{
    Started writer;
    LogWriter_setLogLevel(LogLevel_Off);
    // Even a fatal line is kept out of the main log at Off, while its copy for Unitkeeper is still
    // written.
    LogWriter_fatal("routed", "src", "Unitkeeper");
    EXPECT_TRUE(writer.main().empty());
    EXPECT_EQ(1u, writer.unitkeeper().size());
    // Off is answered as a level of its own, distinct from the Unknown that a writer which is not
    // running gives.
    EXPECT_EQ(LogLevel_Off, LogWriter_getLogLevel());
}

TEST(LogWriterLevel, OutOfRangeNumbersChangeNothingButAreConfirmed)
{
    Started writer;
    LogWriter_setLogLevel(LogLevel_Warn);
    LogWriter_setLogLevel(static_cast<LogLevel>(9));
    LogWriter_setLogLevel(static_cast<LogLevel>(-1));
    EXPECT_EQ(LogLevel_Warn, LogWriter_getLogLevel());
    const auto lines = writer.main();
    // One confirmation per call, in call order. Each prints the number it was given, so 9 and -1
    // appear although the level in force stays 3.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("INFO|LogWriter_setLogLevel - Log level set to: 3", lines[0]);
    EXPECT_EQ("INFO|LogWriter_setLogLevel - Log level set to: 9", lines[1]);
    EXPECT_EQ("INFO|LogWriter_setLogLevel - Log level set to: -1", lines[2]);
}

TEST(LogWriterLevel, ModuleLoggersKeepLevelAllWhateverTheMainLevel)
{
    Started writer;
    LogWriter_setLogLevel(LogLevel_Error);
    LogWriter_trace("module trace", "src", "Unitkeeper");
    ASSERT_EQ(1u, writer.unitkeeper().size());
    // The layout is "%p|%m%n", so a match at position 0 means the line starts with its level.
    EXPECT_EQ(0u, writer.unitkeeper()[0].find("TRACE|"));
}

TEST(LogWriterLevel, LevelControlDoesNothingWhenNotRunning)
{
    // A level set before the start is not kept for later: the query right after still answers
    // Unknown.
    LogWriter_setLogLevel(LogLevel_Info);
    EXPECT_EQ(LogLevel_Unknown, LogWriter_getLogLevel());
    Started writer;
    LogWriter_stop();
    LogWriter_setLogLevel(LogLevel_Info);
    EXPECT_EQ(LogLevel_Unknown, LogWriter_getLogLevel());
    // Neither the stop nor the level call after it leaves a line, so a missing confirmation is
    // part of what is checked.
    EXPECT_TRUE(writer.main().empty());
}

struct ProxyCase {
    int number;
    const char* expectedLevel; // nullptr: nothing written
};

void PrintTo(const ProxyCase& c, std::ostream* out)
{
    *out << c.number;
}

class LogWriterProxyLevels : public testing::TestWithParam<ProxyCase> {};

TEST_P(LogWriterProxyLevels, DispatchesOnTheLevelNumber)
{
    Started writer;
    // The cast lets the table pass numbers that name no level, such as -1 or 100.
    LogWriter_Proxy(static_cast<LogLevel>(GetParam().number), "proxied", "src", "Unitkeeper");
    const auto lines = writer.main();
    if (GetParam().expectedLevel == nullptr) {
        // Both logs must stay empty: a number without a level is not routed to the module either.
        EXPECT_TRUE(lines.empty());
        EXPECT_TRUE(writer.unitkeeper().empty());
        return;
    }
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find(std::string(GetParam().expectedLevel) + "|RefId:[")) << lines[0];
    EXPECT_EQ(1u, writer.unitkeeper().size());
}

INSTANTIATE_TEST_SUITE_P(Numbers, LogWriterProxyLevels,
                         testing::Values(ProxyCase{-1, nullptr}, ProxyCase{0, nullptr}, ProxyCase{1, "FATAL"},
                                         ProxyCase{2, "ERROR"}, ProxyCase{3, "WARN"}, ProxyCase{4, "INFO"},
                                         ProxyCase{5, "DEBUG"}, ProxyCase{6, "TRACE"}, ProxyCase{7, "TRACE"},
                                         ProxyCase{8, nullptr}, ProxyCase{100, nullptr}),
                         [](const auto& p) {
                             const int n = p.param.number;
                             return (n < 0 ? "Minus" : "Level") + std::to_string(n < 0 ? -n : n);
                         });

TEST(LogWriterStub, AcceptsACallbackAndNeverCallsIt)
{
    // Static storage lets the lambda count without a capture; only a lambda without captures
    // converts to a plain function pointer.
    static int calls = 0;
    const LogWriterCallback callback = [](LogLevel, const char*, const char*, const char*) { ++calls; };
    EXPECT_EQ(0, LogWriterStub_Init(callback));
    EXPECT_EQ(0, LogWriterStub_Init(nullptr));
    EXPECT_EQ(0, calls);
}

namespace {

const char* const kTracedSignature = "int traced(bool)";

// Leaves by return or by exception, so that the tracer's destructor runs on both paths.
int traced(bool fail)
{
    // Must be a named local. An unnamed temporary would be destroyed at the end of this statement
    // and write its exit line before the body ran.
    funclog trace(kTracedSignature);
    if (fail)
        throw std::runtime_error("fail");
    return 1;
}

} // namespace

TEST(Funclog, TracesEntryAndExitAtDebugInTheMainLogOnly)
{
    Started writer;
    LogWriter_setLogLevel(LogLevel_Debug);
    traced(false);
    EXPECT_THROW(traced(true), std::runtime_error);
    auto lines = writer.main();
    // One confirmation of the level change, then an entry and an exit line for each of the two
    // calls; the traced lines start at index 1.
    ASSERT_EQ(5u, lines.size());
    const std::string prefix = "DEBUG|RefId:[";
    // Cuts off everything up to and including the "] " that closes the random id, leaving text
    // that can be compared exactly.
    const auto tail = [](const std::string& line) { return line.substr(line.find("] ") + 2); };
    EXPECT_EQ(0u, lines[1].find(prefix));
    EXPECT_EQ("int traced(bool) - entry", tail(lines[1]));
    // The trailing space belongs to the text of a normal exit.
    EXPECT_EQ("int traced(bool) - exit ", tail(lines[2]));
    EXPECT_EQ("int traced(bool) - entry", tail(lines[3]));
    EXPECT_EQ("int traced(bool) - exit on exception", tail(lines[4]));
    // "DEBUG|RefId:[" is 13 characters, the id 36 and the closing bracket one, so 50 characters
    // cover the whole id.
    EXPECT_NE(lines[1].substr(0, 50), lines[2].substr(0, 50)); // each line its own id
    EXPECT_TRUE(writer.unitkeeper().empty());
}

TEST(Funclog, WritesNothingWhenTheMainLevelExcludesDebug)
{
    Started writer;
    LogWriter_setLogLevel(LogLevel_Info);
    traced(false);
    EXPECT_EQ(1u, writer.main().size()); // the confirmation only
}
