// Configurations that log4cxx cannot be trusted with: each must leave the host running, the
// writer started, and nothing of the document applied; and which rolling appenders the
// writer may move to its own files.

#include "CustomLogWriter.h"
#include "LogConfig.h"
#include "LogConfiguration.h"
#include "LogWriter.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <log4cxx/logger.h>

#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace qnl::test;
using qnl::logging::LogConfiguration;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMainStack = 8 * 1024 * kKiB;

qnl::logging::LogConfiguration vetConfiguration(const std::string& document, std::size_t stack = kMainStack)
{
    return qnl::logging::vetConfiguration(document, stack);
}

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
    // A chain of a thousand variables, each naming the next: log4cxx needed 311 KiB of stack.
    for (int i = 0; i < 1000; ++i)
        ::setenv(("QNL_TEST_C" + std::to_string(i)).c_str(), ("${QNL_TEST_C" + std::to_string(i + 1) + "}").c_str(), 1);
    ::setenv("QNL_TEST_C1000", "end", 1);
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
    {"UnknownLoggerFactoryBeforeACategory", "<categoryFactory class=\"no.such.Factory\"/><category name=\"Q\"/>"},
    {"UnknownLoggerFactoryBeforeAnErrorHandlersLogger",
     "<categoryFactory class=\"no.such.Factory\"/><appender name=\"A\" class=\"org.apache.log4j.ConsoleAppender\">"
     "<errorHandler class=\"org.apache.log4j.varia.FallbackErrorHandler\"><logger-ref ref=\"Q\"/></errorHandler></appender>" + kRefA},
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

// An unresolved reference after many elements: log4cxx recurses once per element it passes,
// and 400 of them fit a small thread stack.
TEST(LogWriterConfiguration, LookupPastFourHundredElementsStartsOnASmallStack)
{
    TempDir dir;
    const std::string marker = dir / "marker.log";
    const std::string document =
        withMarker(marker, repeat("<a/>", 389) + "<root><appender-ref ref=\"Missing\"/></root>");
    ASSERT_EQ(LogConfiguration::Status::Vetted, vetConfiguration(document, 256 * kKiB).status);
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

// The vetting alone, without log4cxx applying anything: which documents pass, for a
// configurator with the given stack, and the bytes log4cxx is then given.
struct Vetting {
    const char* name;
    std::string document;
    bool vetted;
    std::size_t stack = kMainStack;
    std::string applied = ""; // when it differs from the document less its comments
};

std::string withoutComments(std::string text)
{
    for (std::size_t open = text.find("<!--"); open != std::string::npos; open = text.find("<!--", open))
        text.erase(open, text.find("-->", open) + 3 - open);
    return text;
}

std::string asyncChain(int links)
{
    std::string body;
    for (int i = 0; i < links; ++i)
        body += "<appender name=\"A" + std::to_string(i) + "\" class=\"org.apache.log4j.AsyncAppender\"><appender-ref ref=\"A" +
                std::to_string(i + 1) + "\"/></appender>\n";
    body += "<appender name=\"A" + std::to_string(links) + "\" class=\"org.apache.log4j.ConsoleAppender\"/>";
    return configuration(body + "<root><appender-ref ref=\"A0\"/></root>");
}

std::string loggersBeforeTheirAppender(int loggers)
{
    std::string body;
    for (int i = 0; i < loggers; ++i)
        body += "<logger name=\"l" + std::to_string(i) + "\"><appender-ref ref=\"A\"/></logger>\n";
    return configuration(body + "<appender name=\"A\" class=\"org.apache.log4j.ConsoleAppender\"/>");
}

const std::string kMissingAfter2000 = configuration(repeat("<a/>", 2000) + "<root><appender-ref ref=\"Missing\"/></root>");
const std::string kVariableChain = configuration("<root><level value=\"${QNL_TEST_C0}\"/></root>");

const Vetting kVetting[] = {
    {"BundledMainConfiguration", readFile(std::string(QNL_SOURCE_DIR) + "/examples/config/log4cxx.xml"), true},
    {"BundledFirmwareConfiguration", readFile(std::string(QNL_SOURCE_DIR) + "/examples/config/VarnickDFU.log4cxx"), true},
    {"DoctypeWithoutInternalSubset",
     "<?xml version=\"1.0\"?><!DOCTYPE log4j:configuration SYSTEM \"log4j.dtd\">" + configuration(kRefA).substr(21), true},
    {"NotWellFormedIsLeftToLog4cxxWithItsComments", "<log4j:configuration><!-- c --><appender name=", true, kMainStack,
     "<log4j:configuration><!-- c --><appender name="},
    {"UnclosedVariableIsKeptAsWritten", configuration("<appender name=\"${A\" class=\"org.apache.log4j.ConsoleAppender\"/>"), true},
    {"UnknownAppenderClassIsLeftToLog4cxx", configuration("<appender name=\"A\" class=\"no.such.Appender\"/>" + kRefA), true},
    {"HostAppenderClass", configuration("<appender name=\"A\" class=\"ThrowingAppenderOfNoHost\"/>"), true},
    {"LevelClassOfLog4cxx", configuration("<root><level class=\"org.apache.log4j.Level\" value=\"info\"/></root>"), true},
    {"AppendersReferringOnward",
     configuration("<appender name=\"A\" class=\"org.apache.log4j.AsyncAppender\"><appender-ref ref=\"B\"/></appender>"
                   "<appender name=\"B\" class=\"org.apache.log4j.ConsoleAppender\"/>" + kRefA), true},
    // Only an appender that holds appenders looks its references up.
    {"ConsoleAppenderNamingItself",
     configuration("<appender name=\"A\" class=\"org.apache.log4j.ConsoleAppender\"><appender-ref ref=\"A\"/></appender>" + kRefA), true},
    {"EntityDeclaration", "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY a \"x\">]><configuration/>", false},
    // Formerly refused sizes, all of which log4cxx applies.
    {"QuarterMiBComment", configuration("<!--" + std::string(256 * kKiB, ' ') + "-->"), true},
    {"ElementsBeyondFourHundred", configuration(repeat("<a/>", 400)), true},
    {"NestingBeyondThirtyTwo", configuration(repeat("<a>", 33) + repeat("</a>", 33)), true},
    {"ValueBeyondEightKiB", configuration("<root name=\"" + std::string(8 * kKiB + 1, 'v') + "\"/>"), true},
    {"RepeatedLocalAttribute",
     configuration("<appender xmlns:p=\"u\" name=\"A\" class=\"org.apache.log4j.ConsoleAppender\" p:class=\"x\"/>"), true},
    {"ManyAttributes", configuration("<root " + [] {
         std::string attributes;
         for (int i = 0; i < 100000; ++i)
             attributes += " a" + std::to_string(i) + "=\"x\"";
         return attributes;
     }() + "/>"), true},
    {"PatternOfFourHundredKiB",
     configuration("<appender name=\"A\" class=\"org.apache.log4j.ConsoleAppender\"><layout class=\"org.apache.log4j.PatternLayout\">"
                   "<param name=\"ConversionPattern\" value=\"" + repeat("%m", 200000) + "\"/></layout></appender>" + kRefA), true},
    {"CommentsAndInstructionsAreNotHandedOn",
     "<?xml version=\"1.0\"?>\n<!-- licence --><?app setting?><configuration><!---->" + kRefA + "<!-- end --></configuration>", true,
     kMainStack, "<?xml version=\"1.0\"?>\n<configuration>" + kRefA + "</configuration>"},
    {"PrefixedAppenderOfFilterClass",
     configuration("<log4j:appender name=\"A\" class=\"org.apache.log4j.varia.DenyAllFilter\"/>" + kRefA), false},
    // What the XML reader decodes or finds ill-formed counts as it does, in the plainest
    // documents too: a reference in a class name, quoting and spacing, a repeated attribute,
    // a comment holding "--", markup after the root, text outside ASCII.
    {"ReferenceInAnAppenderClass",
     configuration("<appender name=\"A\" class=\"org.apache.log4j.varia.Deny&#65;llFilter\"/>" + kRefA), false},
    {"SingleQuotesAndSpacedEquals",
     configuration("<appender name = 'A' class\n=\t'org.apache.log4j.varia.DenyAllFilter'/>" + kRefA), false},
    {"RepeatedAttributeIsNotWellFormed",
     configuration("<!-- c --><appender name=\"A\" name=\"B\" class=\"org.apache.log4j.varia.DenyAllFilter\"/>"), true,
     kMainStack, configuration("<!-- c --><appender name=\"A\" name=\"B\" class=\"org.apache.log4j.varia.DenyAllFilter\"/>")},
    {"DoubleHyphenInACommentIsNotWellFormed", configuration("<!-- a -- b -->" + kRefA), true, kMainStack,
     configuration("<!-- a -- b -->" + kRefA)},
    {"MarkupAfterTheRootIsNotWellFormed", configuration("<!-- c -->" + kRefA) + "<x/>", true, kMainStack,
     configuration("<!-- c -->" + kRefA) + "<x/>"},
    {"CommentOutsideAscii", configuration("<!-- Gr\xc3\xb6\xc3\x9f\x65 -->" + kRefA), true},
    // log4cxx configures nothing from another root element.
    {"OtherRootElement", "<settings><appender name=\"A\" class=\"org.apache.log4j.varia.DenyAllFilter\"/>" + kRefA + "</settings>", true},
    // The logger factory: the last one given counts, and only loggers made by name use it.
    {"UnknownLoggerFactoryWithoutLoggers", configuration("<categoryFactory class=\"no.such.Factory\"/>" + kRefA), true},
    // log4cxx 1.0 has no logger factory it can build by name.
    {"LoggerFactoryOfLog4cxx",
     configuration("<categoryFactory class=\"org.apache.log4j.DefaultLoggerFactory\"/><logger name=\"Q\"/>"), false},
    {"LoggerFactoryWithoutAClass", configuration("<categoryFactory class=\"\"/><logger name=\"Q\"/>"), true},
    {"UnknownLoggerFactoryThenOneWithoutAClass",
     configuration("<categoryFactory class=\"no.such.Factory\"/><categoryFactory class=\"\"/><logger name=\"Q\"/>"), false},
    {"UnknownLoggerFactoryNestedElsewhere", configuration("<root><categoryFactory class=\"no.such.Factory\"/></root><logger name=\"Q\"/>"), true},
    // Stack: each row beside what log4cxx was measured to need.
    {"LookupPast2000ElementsOnHalfAMiB", kMissingAfter2000, false, 512 * kKiB},     // needs 544 KiB
    {"LookupPast2000ElementsOnAMiB", kMissingAfter2000, true, 1024 * kKiB},
    {"AppenderAfter4000LoggersOnAMiB", loggersBeforeTheirAppender(4000), false, 1024 * kKiB}, // needs 1080 KiB
    {"AppenderAfter4000LoggersOnTwoMiB", loggersBeforeTheirAppender(4000), true, 2048 * kKiB},
    {"FortyChainedAsyncAppendersOn256KiB", asyncChain(40), false, 256 * kKiB},      // needs 292 KiB
    {"FortyChainedAsyncAppendersOnHalfAMiB", asyncChain(40), true, 512 * kKiB},
    {"ThousandChainedVariablesOn256KiB", kVariableChain, false, 256 * kKiB},         // needs 311 KiB
    {"ThousandChainedVariablesOnAMiB", kVariableChain, true, 1024 * kKiB},
};

void PrintTo(const Vetting& vetting, std::ostream* out) { *out << vetting.name; }

class ConfigurationVetting : public ::testing::TestWithParam<Vetting> {};

TEST_P(ConfigurationVetting, PassesOrIsRefusedWithAReason)
{
    setVariables();
    const LogConfiguration result = vetConfiguration(GetParam().document, GetParam().stack);
    if (GetParam().vetted) {
        EXPECT_EQ(LogConfiguration::Status::Vetted, result.status) << result.problem;
        EXPECT_EQ(GetParam().applied.empty() ? withoutComments(GetParam().document) : GetParam().applied, result.document);
    } else {
        EXPECT_EQ(LogConfiguration::Status::Refused, result.status);
        EXPECT_FALSE(result.problem.empty());
    }
}

// The vetting reads the plainest documents with a small reader of its own and the rest with
// expat: each row must get one answer from both.
TEST_P(ConfigurationVetting, ReadsAsExpatReadsIt)
{
    setVariables();
    const LogConfiguration plainestFirst = vetConfiguration(GetParam().document, GetParam().stack);
    const LogConfiguration byExpat =
        qnl::logging::vetConfiguration(GetParam().document, GetParam().stack, qnl::logging::DocumentReader::ExpatOnly);
    EXPECT_EQ(byExpat.status, plainestFirst.status);
    EXPECT_EQ(byExpat.problem, plainestFirst.problem);
    EXPECT_EQ(byExpat.document, plainestFirst.document);
    EXPECT_EQ(byExpat.sizeRollingAppenders, plainestFirst.sizeRollingAppenders);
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

// Large documents as applications ship them, at and beyond each size the vetting once refused
// (400 elements, 256 KiB with comments, 8 KiB a value, 32 levels of nesting, 16 namespace and
// 32 attribute declarations): every part of each reaches its files.
struct Generated {
    const char* name;
    GeneratedShape shape;
};

GeneratedShape shaped(std::size_t loggers, std::size_t appenders = 10)
{
    GeneratedShape shape;
    shape.loggers = loggers;
    shape.appenders = appenders;
    return shape;
}

const Generated kGenerated[] = {
    {"Loggers111", shaped(111)},
    {"Loggers112", shaped(112)},
    {"Appenders60", shaped(120, 60)},
    {"Loggers1000", shaped(1000, 40)},
    {"Loggers5000", shaped(5000, 100)},
    {"LicenceHeaderOf255KiB", [] { GeneratedShape s = shaped(100); s.commentBytes = 255 * 1024; return s; }()},
    {"CommentOf1MiB", [] { GeneratedShape s = shaped(100); s.commentBytes = 1024 * 1024; return s; }()},
    {"CommentedLoggersOf4MiB", [] { GeneratedShape s = shaped(2000); s.loggerComments = 2048; return s; }()},
    {"LongPatternsOf300KiB", [] { GeneratedShape s = shaped(100, 60); s.patternBytes = 5000; return s; }()},
    {"PatternOf9KiB", [] { GeneratedShape s = shaped(50, 2); s.patternBytes = 9 * 1024; return s; }()},
    {"Nesting40", [] { GeneratedShape s = shaped(50); s.nesting = 40; return s; }()},
    {"Namespaces20", [] { GeneratedShape s = shaped(50); s.namespaces = 20; return s; }()},
    {"Attributes40PerLogger", [] { GeneratedShape s = shaped(50); s.extraAttributes = 40; return s; }()},
    {"FiveThousandLoggersIn4MiB", [] { GeneratedShape s = shaped(5000, 100); s.patternBytes = 200; s.commentBytes = 3 * 1024 * 1024; return s; }()},
};

void PrintTo(const Generated& generated, std::ostream* out) { *out << generated.name; }

class GeneratedConfiguration : public ::testing::TestWithParam<Generated> {};

TEST_P(GeneratedConfiguration, EveryPartReachesItsFile)
{
    const GeneratedShape& shape = GetParam().shape;
    TempDir dir;
    const std::string generatedFolder = dir / "generated";
    ASSERT_EQ(0, ::mkdir(generatedFolder.c_str(), 0700));
    ::setenv(shape.variable.c_str(), generatedFolder.c_str(), 1);
    writeFile(dir / "c.xml", generatedConfiguration(dir / "placeholder", shape));
    const std::string logs = dir / "logs";
    ASSERT_EQ(0, LogWriter_init((dir / "c.xml").c_str(), logs.c_str(), "Host", nullptr));
    LogWriter_info("main line", "src", "Unitkeeper");
    EXPECT_TRUE(contains(readFile(logs + "/Host.log"), "INFO|RefId:["));
    EXPECT_TRUE(contains(readFile(logs + "/Unitkeeper.log"), "src - main line"));
    for (const std::size_t i : {std::size_t(0), shape.loggers / 2, shape.loggers - 1}) {
        const std::string message = "generated line " + std::to_string(i);
        log4cxx::Logger::getLogger(generatedLoggerName(i))->info(message);
        const std::string text = readFile(generatedFolder + "/gen-" + std::to_string(i % shape.appenders) + ".log");
        EXPECT_TRUE(contains(text, std::string(shape.patternBytes, '=') + " " + message)) << generatedLoggerName(i);
    }
    // The odd loggers are at info: their debug lines go nowhere.
    log4cxx::Logger::getLogger(generatedLoggerName(1))->debug("filtered");
    EXPECT_FALSE(contains(readFile(generatedFolder + "/gen-" + std::to_string(1 % shape.appenders) + ".log"), "filtered"));
}

INSTANTIATE_TEST_SUITE_P(Shapes, GeneratedConfiguration, ::testing::ValuesIn(kGenerated),
                         [](const auto& test) { return std::string(test.param.name); });

// The same realistic document needs more stack than a 256 KiB thread has (its root appenders
// stand after a thousand loggers, and log4cxx's lookup recurses past every one): there it is
// refused and the host survives; on the main thread it is applied.
TEST(GeneratedConfigurationStack, RefusedOnA256KiBStack)
{
    TempDir dir;
    ::setenv("QNL_GEN_DIR", dir.path().c_str(), 1);
    writeFile(dir / "c.xml", generatedConfiguration(dir / "placeholder", shaped(1000, 10)));
    const std::string config = dir / "c.xml";
    const std::string logs = dir / "logs";
    int answer = -2;
    runOnThreadWithStack(256 * 1024, [&] { answer = LogWriter_init(config.c_str(), logs.c_str(), "Host", nullptr); });
    EXPECT_EQ(0, answer);
    LogWriter_info("main line", "src", "Unitkeeper");
    EXPECT_FALSE(exists(logs + "/Host.log"));
    EXPECT_FALSE(exists(dir / "gen-0.log"));
}

TEST(GeneratedConfigurationStack, AppliedOnTheMainThread)
{
    TempDir dir;
    ::setenv("QNL_GEN_DIR", dir.path().c_str(), 1);
    writeFile(dir / "c.xml", generatedConfiguration(dir / "placeholder", shaped(1000, 10)));
    const std::string logs = dir / "logs";
    ASSERT_EQ(0, LogWriter_init((dir / "c.xml").c_str(), logs.c_str(), "Host", nullptr));
    LogWriter_info("main line", "src", "Unitkeeper");
    EXPECT_TRUE(contains(readFile(logs + "/Host.log"), "main line"));
    EXPECT_TRUE(exists(dir / "gen-0.log"));
}

// An unknown logger factory in a document without loggers is reported by log4cxx, which
// applies the rest.
TEST(LogWriterConfiguration, UnknownLoggerFactoryWithoutLoggersIsApplied)
{
    TempDir dir;
    writeFile(dir / "c.xml", configuration("<categoryFactory class=\"no.such.Factory\"/>" +
                                           appender("RollingFileAppender", dir / "p.log") +
                                           root({"RollingFileAppender"})));
    const std::string logs = dir / "logs";
    ASSERT_EQ(0, LogWriter_init((dir / "c.xml").c_str(), logs.c_str(), "Host", nullptr));
    LogWriter_info("main line", "src", "Unitkeeper");
    EXPECT_TRUE(contains(readFile(logs + "/Host.log"), "main line"));
}

} // namespace
