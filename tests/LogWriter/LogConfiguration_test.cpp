// Configurations that log4cxx cannot be trusted with: each must leave the host running, the
// writer started, and nothing of the document applied; and which rolling appenders the
// writer may move to its own files.

#include "CustomLogWriter.h"
#include "LogConfig.h"
#include "LogConfiguration.h"
#include "LogWriter.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace qnl::test;
using qnl::logging::ConfigurationLimits;
using qnl::logging::LogConfiguration;
using qnl::logging::vetConfiguration;

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string repeat(const std::string& part, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

// A console appender with a marker file appender beside it: a document that log4cxx applied
// creates the marker file.
std::string withMarker(const std::string& marker, const std::string& body)
{
    return configuration(appender("Marker", marker, "%m%n", kPlainFile) + body +
                         "<logger name=\"MarkerLogger\"><appender-ref ref=\"Marker\"/></logger>\n");
}

const std::string kRefA = "<root><appender-ref ref=\"A\"/></root>\n";

struct Hazard {
    const char* name;
    std::string body;
};

void setVariables()
{
    ::setenv("QNL_TEST_LOOP", "${QNL_TEST_LOOP}", 1);
    ::setenv("QNL_TEST_PING", "x${QNL_TEST_PONG}", 1);
    ::setenv("QNL_TEST_PONG", "y${QNL_TEST_PING}", 1);
    for (int i = 0; i < 40; ++i) {
        const std::string next = "${QNL_TEST_E" + std::to_string(i + 1) + "}";
        ::setenv(("QNL_TEST_E" + std::to_string(i)).c_str(), (next + next).c_str(), 1);
    }
    ::setenv("QNL_TEST_FILTER", "org.apache.log4j.varia.DenyAllFilter", 1);
}

// Every one of these crashes, hangs or takes minutes in log4cxx 1.0's configurator.
const Hazard kHazards[] = {
    {"FilterClassAsAppender", "<appender name=\"A\" class=\"org.apache.log4j.varia.DenyAllFilter\"/>" + kRefA},
    {"RollingPolicyAsAppender", "<appender name=\"A\" class=\"org.apache.log4j.rolling.TimeBasedRollingPolicy\"/>" + kRefA},
    {"LayoutAsAppender", "<appender name=\"A\" class=\"PatternLayout\"/>" + kRefA},
    {"FilterClassFromAVariable", "<appender name=\"A\" class=\"${QNL_TEST_FILTER}\"/>" + kRefA},
    {"LayoutAsLevelClass", "<root><level class=\"org.apache.log4j.PatternLayout\" value=\"debug\"/></root>"},
    {"LayoutAsLevelTextClass", "<root><level value=\"debug#org.apache.log4j.PatternLayout\"/></root>"},
    {"LayoutAsLoggerFactory", "<categoryFactory class=\"org.apache.log4j.PatternLayout\"/><logger name=\"Q\"/>"},
    {"UnknownLoggerFactory", "<categoryFactory class=\"no.such.Factory\"/><logger name=\"Q\"/>"},
    {"AppenderRefersToItself",
     "<appender name=\"A\" class=\"org.apache.log4j.AsyncAppender\"><appender-ref ref=\"A\"/></appender>" + kRefA},
    {"AppendersInACycle",
     "<appender name=\"A\" class=\"org.apache.log4j.AsyncAppender\"><appender-ref ref=\"B\"/></appender>"
     "<appender name=\"B\" class=\"org.apache.log4j.AsyncAppender\"><appender-ref ref=\"A\"/></appender>" + kRefA},
    {"ErrorHandlerRefersToItsAppender",
     "<appender name=\"A\" class=\"org.apache.log4j.ConsoleAppender\"><errorHandler "
     "class=\"org.apache.log4j.varia.FallbackErrorHandler\"><appender-ref ref=\"A\"/></errorHandler></appender>" + kRefA},
    {"ErrorHandlerWithoutABackupAppender",
     "<appender name=\"A\" class=\"org.apache.log4j.ConsoleAppender\"><errorHandler "
     "class=\"org.apache.log4j.varia.FallbackErrorHandler\"><appender-ref ref=\"Missing\"/></errorHandler></appender>" + kRefA},
    {"VariableRefersToItself",
     "<appender name=\"A\" class=\"org.apache.log4j.ConsoleAppender\"><param name=\"Target\" value=\"${QNL_TEST_LOOP}\"/></appender>" + kRefA},
    {"VariablesReferToEachOther", "<appender name=\"${QNL_TEST_PING}\" class=\"org.apache.log4j.ConsoleAppender\"/>" + kRefA},
    {"VariableDoublesAtEveryStep",
     "<appender name=\"A\" class=\"org.apache.log4j.ConsoleAppender\"><param name=\"Target\" value=\"${QNL_TEST_E0}\"/></appender>" + kRefA},
    {"ManyElementsBeforeAMissingAppender", repeat("<a/>", 300000) + "<root><appender-ref ref=\"Missing\"/></root>"},
    {"HugePattern", "<appender name=\"A\" class=\"org.apache.log4j.ConsoleAppender\"><layout class=\"org.apache.log4j.PatternLayout\">"
                    "<param name=\"ConversionPattern\" value=\"" + repeat("%m", 200000) + "\"/></layout></appender>" + kRefA},
    {"ManyAttributes", "<root " + [] {
         std::string attributes;
         for (int i = 0; i < 100000; ++i)
             attributes += " a" + std::to_string(i) + "=\"x\"";
         return attributes;
     }() + "/>"},
};

void PrintTo(const Hazard& hazard, std::ostream* out) { *out << hazard.name; }

class LogWriterHazard : public ::testing::TestWithParam<Hazard> {};

TEST_P(LogWriterHazard, StartsWithNothingOfTheDocumentApplied)
{
    setVariables();
    TempDir dir;
    const std::string marker = dir / "marker.log";
    writeFile(dir / "c.xml", withMarker(marker, GetParam().body));
    const std::string logs = dir / "logs";
    ASSERT_EQ(0, LogWriter_init((dir / "c.xml").c_str(), logs.c_str(), "Host", nullptr));
    EXPECT_TRUE(LogWriter_running());
    LogWriter_info("after", "src", "Unitkeeper");
    EXPECT_FALSE(exists(marker));
}

INSTANTIATE_TEST_SUITE_P(Documents, LogWriterHazard, ::testing::ValuesIn(kHazards),
                         [](const auto& test) { return std::string(test.param.name); });

// The same vetting guards the firmware-update logger's start.
TEST(CustomLoggerHazard, StartsWithNothingOfTheDocumentApplied)
{
    TempDir dir;
    const std::string marker = dir / "marker.log";
    writeFile(dir / "c.xml", withMarker(marker, kHazards[0].body));
    InitCustomLogger((dir / "c.xml").c_str(), (dir / "logs").c_str(), "Updater", nullptr);
    EXPECT_FALSE(exists(marker));
    CustomLogWriter_info("record", "dev", "1.0", "ok", "none", "0");
    StopCustomLogger();
}

// The largest document the vetting lets through, with an unresolved reference at its end
// (log4cxx then recurses once per element), on a small thread stack.
TEST(LogWriterConfiguration, LargestAcceptedDocumentStartsOnASmallStack)
{
    TempDir dir;
    const std::string marker = dir / "marker.log";
    // The document's own elements: configuration, marker appender (6), its logger (2), root (2).
    const std::size_t filler = ConfigurationLimits::kElements - 11;
    const std::string document =
        withMarker(marker, repeat("<a/>", filler) + "<root><appender-ref ref=\"Missing\"/></root>");
    ASSERT_EQ(LogConfiguration::Status::Vetted, vetConfiguration(document).status);
    writeFile(dir / "c.xml", document);
    const std::string config = dir / "c.xml";
    const std::string logs = dir / "logs";
    int answer = -2;
    runOnThreadWithStack(256 * 1024, [&] { answer = LogWriter_init(config.c_str(), logs.c_str(), "Host", nullptr); });
    EXPECT_EQ(0, answer);
    EXPECT_TRUE(exists(marker));
}

// A FIFO at the configuration path is no configuration file, and reading it never waits for
// a writer.
TEST(LogWriterConfiguration, FifoAtTheConfigurationPathFails)
{
    TempDir dir;
    const std::string fifo = dir / "c.xml";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(-1, LogWriter_init(fifo.c_str(), (dir / "logs").c_str(), "Host", nullptr));
    EXPECT_FALSE(LogWriter_running());
}

// A file that exists but cannot be read is a configuration log4cxx could not apply: the
// writer starts without it.
TEST(LogWriterConfiguration, UnreadableConfigurationStartsWithoutIt)
{
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string marker = dir / "marker.log";
    writeFile(dir / "c.xml", withMarker(marker, ""));
    ::chmod((dir / "c.xml").c_str(), 0);
    const std::string config = dir / "c.xml";
    const std::string logs = "/tmp"; // present for every account
    const int code = exitCodeAsOrdinaryUser([&] {
        const int answer = LogWriter_init(config.c_str(), logs.c_str(), "HostUnreadable", nullptr);
        return answer == 0 && LogWriter_running() ? 0 : 1;
    });
    EXPECT_EQ(0, code);
    EXPECT_FALSE(exists(marker));
}

TEST(LogWriterConfiguration, NullTextsAreRefused)
{
    TempDir dir;
    writeFile(dir / "c.xml", standardConfiguration(dir / "p"));
    const std::string config = dir / "c.xml", logs = dir / "logs";
    EXPECT_EQ(-1, LogWriter_init(nullptr, logs.c_str(), "Host", nullptr));
    EXPECT_EQ(-1, LogWriter_init(config.c_str(), nullptr, "Host", nullptr));
    EXPECT_EQ(-1, LogWriter_init(config.c_str(), logs.c_str(), nullptr, nullptr));
    EXPECT_EQ(0, LogWriter_init(config.c_str(), logs.c_str(), "Host", nullptr));
}

// log4cxx builds one class for the size-based and the policy-based rolling appender; only
// the size-based one, by its declared class name, is moved to the writer's files.
TEST(LogWriterConfiguration, PolicyBasedRollingAppendersKeepTheirFiles)
{
    TempDir dir;
    const std::string timed = dir / "kept/timed.log";
    const std::string moduleFile = dir / "kept/unit.log";
    const std::string policy = "<rollingPolicy class=\"org.apache.log4j.rolling.TimeBasedRollingPolicy\">"
                               "<param name=\"FileNamePattern\" value=\"" + timed + ".%d{yyyy-MM-dd}\"/></rollingPolicy>";
    const std::string body =
        appender("RollingFileAppender", timed, "%m%n", "org.apache.log4j.rolling.RollingFileAppender", policy) +
        appender("RollingFileAppenderXml", dir / "kept/main.xml") +
        appender("UnitkeeperAppender", moduleFile, "%m%n", "org.apache.log4j.rolling.RollingFileAppender") +
        appender("SkyrelayAppender", dir / "kept/sky.log", "%m%n", "org.apache.log4j.rollingfileappender") +
        logger("UnitkeeperLogger", {"UnitkeeperAppender"}) + logger("SkyrelayLogger", {"SkyrelayAppender"}) +
        root({"RollingFileAppender", "RollingFileAppenderXml"});
    writeFile(dir / "c.xml", configuration(body));
    const std::string logs = dir / "logs";
    ASSERT_EQ(0, LogWriter_init((dir / "c.xml").c_str(), logs.c_str(), "Host", nullptr));
    LogWriter_info("timed line", "src", "Unitkeeper");
    LogWriter_info("sky line", "src", "QNLSkyrelay");
    EXPECT_TRUE(contains(readFile(timed), "timed line"));
    EXPECT_FALSE(exists(logs + "/Host.log"));
    EXPECT_TRUE(contains(readFile(logs + "/Host.xml"), "timed line"));
    EXPECT_TRUE(contains(readFile(moduleFile), "timed line"));
    EXPECT_FALSE(exists(logs + "/Unitkeeper.log"));
    // Class names are read without regard to case, as log4cxx reads them.
    EXPECT_TRUE(contains(readFile(logs + "/QNLSkyrelay.log"), "sky line"));
}

TEST(CustomLoggerConfiguration, PolicyBasedXmlAppenderKeepsItsFile)
{
    TempDir dir;
    const std::string timed = dir / "kept/dfu.xml";
    const std::string policy = "<rollingPolicy class=\"org.apache.log4j.rolling.TimeBasedRollingPolicy\">"
                               "<param name=\"FileNamePattern\" value=\"" + timed + ".%d{yyyy-MM-dd}\"/></rollingPolicy>";
    writeFile(dir / "c.xml",
              configuration(appender("RollingFileAppenderXml", timed, "%m%n", "org.apache.log4j.rolling.RollingFileAppender", policy) +
                            logger("Quenlar_Custom_Logger", {"RollingFileAppenderXml"}, "info")));
    const std::string logs = dir / "logs";
    InitCustomLogger((dir / "c.xml").c_str(), logs.c_str(), "Updater", nullptr);
    CustomLogWriter_info("record", "dev", "1.0", "ok", "none", "0");
    EXPECT_TRUE(contains(readFile(timed), "record"));
    EXPECT_FALSE(exists(logs + "/Updater_VarnickDFU.xml"));
}

// A refused start counts no user: one real start and one stop end the logger.
TEST(CustomLoggerConfiguration, NullFolderOrPrefixIsRefusedAndNotCounted)
{
    TempDir dir;
    writeFile(dir / "c.xml", configuration(appender("RollingFileAppenderXml", dir / "p.xml") +
                                           logger("Quenlar_Custom_Logger", {"RollingFileAppenderXml"}, "info")));
    const std::string config = dir / "c.xml", logs = dir / "logs";
    EXPECT_NO_THROW(InitCustomLogger(config.c_str(), logs.c_str(), nullptr, nullptr));
    EXPECT_NO_THROW(InitCustomLogger(config.c_str(), nullptr, "Updater", nullptr));
    EXPECT_FALSE(exists(logs));
    InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
    CustomLogWriter_info("first", "dev", "1.0", "ok", "none", "0");
    StopCustomLogger();
    CustomLogWriter_info("after stop", "dev", "1.0", "ok", "none", "0");
    const std::string text = readFile(logs + "/Updater_VarnickDFU.xml");
    EXPECT_TRUE(contains(text, "first"));
    EXPECT_FALSE(contains(text, "after stop"));
}

// The vetting alone, without log4cxx applying anything: which documents pass.
struct Vetting {
    const char* name;
    std::string document;
    bool vetted;
};

const Vetting kVetting[] = {
    {"BundledMainConfiguration", readFile(std::string(QNL_SOURCE_DIR) + "/examples/config/log4cxx.xml"), true},
    {"BundledFirmwareConfiguration", readFile(std::string(QNL_SOURCE_DIR) + "/examples/config/VarnickDFU.log4cxx"), true},
    {"DoctypeWithoutInternalSubset",
     "<?xml version=\"1.0\"?><!DOCTYPE log4j:configuration SYSTEM \"log4j.dtd\">" + configuration(kRefA).substr(21), true},
    {"NotWellFormedIsLeftToLog4cxx", "<log4j:configuration><appender name=", true},
    {"UnclosedVariableIsKeptAsWritten", configuration("<appender name=\"${A\" class=\"org.apache.log4j.ConsoleAppender\"/>"), true},
    {"UnknownAppenderClassIsLeftToLog4cxx", configuration("<appender name=\"A\" class=\"no.such.Appender\"/>" + kRefA), true},
    {"HostAppenderClass", configuration("<appender name=\"A\" class=\"ThrowingAppenderOfNoHost\"/>"), true},
    {"LevelClassOfLog4cxx", configuration("<root><level class=\"org.apache.log4j.Level\" value=\"info\"/></root>"), true},
    {"AppendersReferringOnward",
     configuration("<appender name=\"A\" class=\"org.apache.log4j.AsyncAppender\"><appender-ref ref=\"B\"/></appender>"
                   "<appender name=\"B\" class=\"org.apache.log4j.ConsoleAppender\"/>" + kRefA), true},
    {"EntityDeclaration", "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY a \"x\">]><configuration/>", false},
    {"TooLarge", configuration("<!--" + std::string(ConfigurationLimits::kDocumentBytes, ' ') + "-->"), false},
    {"TooManyElements", configuration(repeat("<a/>", ConfigurationLimits::kElements)), false},
    {"TooDeep", configuration(repeat("<a>", ConfigurationLimits::kDepth) + repeat("</a>", ConfigurationLimits::kDepth)), false},
    {"ValueTooLong", configuration("<root name=\"" + std::string(ConfigurationLimits::kValueBytes + 1, 'v') + "\"/>"), false},
    {"RepeatedLocalAttribute",
     configuration("<appender xmlns:p=\"u\" name=\"A\" class=\"org.apache.log4j.ConsoleAppender\" p:class=\"x\"/>"), false},
    {"PrefixedAppenderOfFilterClass",
     configuration("<log4j:appender name=\"A\" class=\"org.apache.log4j.varia.DenyAllFilter\"/>" + kRefA), false},
};

void PrintTo(const Vetting& vetting, std::ostream* out) { *out << vetting.name; }

class ConfigurationVetting : public ::testing::TestWithParam<Vetting> {};

TEST_P(ConfigurationVetting, PassesOrIsRefusedWithAReason)
{
    const LogConfiguration result = vetConfiguration(GetParam().document);
    if (GetParam().vetted) {
        EXPECT_EQ(LogConfiguration::Status::Vetted, result.status) << result.problem;
        EXPECT_EQ(GetParam().document, result.document);
    } else {
        EXPECT_EQ(LogConfiguration::Status::Refused, result.status);
        EXPECT_FALSE(result.problem.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, ConfigurationVetting, ::testing::ValuesIn(kVetting),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ConfigurationVetting, SizeRollingNamesAreThoseEveryDeclarationGivesTheSizeBasedClass)
{
    const std::string document = configuration(
        appender("Size", "/dev/null") + appender("Timed", "/dev/null", "%m%n", "org.apache.log4j.rolling.RollingFileAppender") +
        appender("Twice", "/dev/null") + appender("Twice", "/dev/null", "%m%n", "org.apache.log4j.rolling.RollingFileAppender"));
    const LogConfiguration result = vetConfiguration(document);
    ASSERT_EQ(LogConfiguration::Status::Vetted, result.status) << result.problem;
    EXPECT_EQ(std::set<std::string>{"Size"}, result.sizeRollingAppenders);
}

} // namespace
