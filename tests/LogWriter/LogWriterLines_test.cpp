// The text, level, location and routing of leveled lines.

#include "LogConfig.h"
#include "LogWriter.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace qnl::test;

namespace {

// EveryModuleNameRoutesToItsOwnLog pairs entry i with the i-th module name of its own list, so
// both lists must keep the same order.
const char* const kModuleFiles[] = {"QNLSkyrelay.log", "Unitkeeper.log", "Flashkeeper.log", "Tallykeeper.log"};
// The third group opens with the version digit 4 and the fourth with 8, 9, a or b, the variant
// bits of a version 4 UUID. Only lower-case digits match. There is no capture group in here, so a
// caller that wants the id adds its own parentheses.
const std::string kUuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

// A started writer whose lines read "LEVEL|method|line|message".
struct Started {
    // Must stay declared before logs, whose initializer already uses it.
    TempDir dir;
    std::string logs = dir / "logs";

    // rootLevel limits the main log only; module logs still receive what it rejects. A failed
    // start is thrown because gtest's ASSERT macros cannot be used in a constructor.
    explicit Started(const std::string& rootLevel = "all")
    {
        // The configured files lie under placeholder, yet main() and module() read below logs: the
        // folder and the name "Host" given to LogWriter_init decide where lines end up.
        writeFile(dir / "c.xml", standardConfiguration(dir / "placeholder", rootLevel, "%p|%M|%L|%m%n"));
        if (LogWriter_init((dir / "c.xml").c_str(), logs.c_str(), "Host", nullptr) != 0)
            throw std::runtime_error("log writer did not start");
    }
    // Reads the file anew on each call, while the writer may still be running, so a line counts
    // only if it has reached the file by then.
    std::vector<std::string> main() const { return readLines(logs + "/Host.log"); }
    std::vector<std::string> module(const std::string& file) const { return readLines(logs + "/" + file); }
};

using LevelFunction = void (*)(const char*, const char*, const char*);

// Both numbers are what %L prints: line in the main log, moduleLine in the module's log. The tests
// further down repeat some of them as literals (245 and 440 for info, 284 for error), so a shift
// in the reported locations has to be followed there too.
struct LevelCase {
    LevelFunction function;
    const char* level;
    const char* method;
    int line;
    int moduleLine;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of LevelCase;
// without it a failing case is shown as raw bytes.
void PrintTo(const LevelCase& c, std::ostream* out)
{
    *out << c.level;
}

const LevelCase kLevels[] = {
    {LogWriter_trace, "TRACE", "LogWriter_trace", 206, 446},
    {LogWriter_debug, "DEBUG", "LogWriter_debug", 225, 443},
    {LogWriter_info, "INFO", "LogWriter_info", 245, 440},
    {LogWriter_warn, "WARN", "LogWriter_warn", 265, 437},
    {LogWriter_error, "ERROR", "LogWriter_error", 284, 434},
    {LogWriter_fatal, "FATAL", "LogWriter_fatal", 303, 431},
};

} // namespace

class LogWriterLevelLines : public testing::TestWithParam<LevelCase> {};

TEST_P(LogWriterLevelLines, MainAndModuleLinesCarryTheSameTextAndTheirOwnLocations)
{
    const LevelCase& c = GetParam();
    Started writer;
    c.function("the message", "int f(int)", "Unitkeeper");
    const auto main = writer.main();
    const auto module = writer.module("Unitkeeper.log");
    ASSERT_EQ(1u, main.size());
    ASSERT_EQ(1u, module.size());
    // Brackets, bars and the parentheses of the source text are escaped because they are regex
    // operators. For the warn case the pattern begins WARN\|LogWriter_warn\|265\| and regex_match
    // makes it cover the whole line, so extra text at either end fails.
    const std::regex mainLine(std::string(c.level) + "\\|" + c.method + "\\|" + std::to_string(c.line) +
                              "\\|RefId:\\[" + kUuid + "\\] int f\\(int\\) - the message");
    EXPECT_TRUE(std::regex_match(main[0], mainLine)) << main[0];
    const std::regex moduleLine(std::string(c.level) + "\\|LogWriter_AttemptLogForModule\\|" +
                                std::to_string(c.moduleLine) + "\\|RefId:\\[" + kUuid + "\\] int f\\(int\\) - the message");
    EXPECT_TRUE(std::regex_match(module[0], moduleLine)) << module[0];
    // Same reference id in both logs.
    EXPECT_EQ(main[0].substr(main[0].find("RefId")), module[0].substr(module[0].find("RefId")));
    for (const char* other : {"QNLSkyrelay.log", "Flashkeeper.log", "Tallykeeper.log"})
        EXPECT_TRUE(writer.module(other).empty()) << other;
}

INSTANTIATE_TEST_SUITE_P(AllLevels, LogWriterLevelLines, testing::ValuesIn(kLevels),
                         [](const auto& p) { return std::string(p.param.level); });

TEST(LogWriterLines, ModuleLogReceivesLinesTheMainLevelRejects)
{
    Started writer("warn");
    LogWriter_info("below main level", "src", "Unitkeeper");
    EXPECT_TRUE(writer.main().empty());
    const auto module = writer.module("Unitkeeper.log");
    ASSERT_EQ(1u, module.size());
    EXPECT_NE(std::string::npos, module[0].find("src - below main level"));
}

TEST(LogWriterLines, EveryModuleNameRoutesToItsOwnLog)
{
    Started writer("info");
    const char* names[] = {"QNLSkyrelay", "Unitkeeper", "Flashkeeper", "Tallykeeper"};
    // The name serves as message and as module text, so a line that lands in the wrong log is
    // recognized by its content.
    for (const char* name : names)
        LogWriter_error(name, "src", name);
    // Routing to a module does not take a line away from the main log: four calls leave four lines
    // here and one in each module log.
    EXPECT_EQ(4u, writer.main().size());
    for (size_t i = 0; i < 4; ++i) {
        const auto lines = writer.module(kModuleFiles[i]);
        ASSERT_EQ(1u, lines.size()) << kModuleFiles[i];
        EXPECT_NE(std::string::npos, lines[0].find(std::string("src - ") + names[i]));
    }
}

TEST(LogWriterLines, ModuleTextsThatAreNotExactNamesGoToTheMainLogOnly)
{
    Started writer;
    // Each text would pass a looser comparison: one that ignores case, trims blanks or a line
    // break, or accepts the beginning or the end of a name.
    const char* texts[] = {"unitkeeper", "UNITKEEPER", " Unitkeeper", "Unitkeeper ", "", "<>", "Skyrelay",
                           "QNLSkyrelay\n", "Unit"};
    for (const char* text : texts)
        LogWriter_info("x", "src", text);
    EXPECT_EQ(std::size(texts), writer.main().size());
    for (const char* file : kModuleFiles)
        EXPECT_TRUE(writer.module(file).empty()) << file;
}

TEST(LogWriterLines, ReferenceIdsAreFreshVersionFourUuids)
{
    Started writer;
    for (int i = 0; i < 200; ++i)
        LogWriter_info("x", "s", "<>");
    // Group 1 is the bare id, without the brackets around it.
    const std::regex pattern("INFO\\|[^|]*\\|245\\|RefId:\\[(" + kUuid + ")\\] s - x");
    std::set<std::string> ids;
    // One set for each character position of an id: 32 digits and 4 hyphens.
    std::vector<std::set<char>> digits(36);
    for (const auto& line : writer.main()) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, pattern)) << line;
        ids.insert(match[1]);
        for (size_t i = 0; i < 36; ++i)
            digits[i].insert(match[1].str()[i]);
    }
    // Equal ids collapse in the set, so a single repetition gives 199.
    EXPECT_EQ(200u, ids.size());
    // Every digit but the version's carries random bits: a digit that never changes over 200
    // ids betrays bytes written in the wrong place or a nibble written twice.
    for (size_t i = 0; i < 36; ++i) {
        // Positions 8, 13, 18 and 23 are the hyphens and 14 is the version digit. The variant
        // digit at 19 is not skipped: it still varies among four values.
        if (i == 8 || i == 13 || i == 14 || i == 18 || i == 23)
            continue;
        EXPECT_GT(digits[i].size(), 1u) << "digit " << i << " never changes";
    }
}

TEST(LogWriterLines, LinesOfEveryLengthKeepExactlyTheirOwnText)
{
    Started writer("warn");
    const std::string longSource(20000, 's');
    const std::string longMessage(70000, 'm');
    LogWriter_error(longMessage.c_str(), longSource.c_str(), "Flashkeeper");
    // Follows a line of some 90,000 characters, so text left over from that one would show up
    // here.
    LogWriter_error("short", "src", "Flashkeeper");
    LogWriter_info("module only", "src2", "Flashkeeper"); // the main level rejects it
    LogWriter_error("", "", "<>");

    const std::string id = "RefId:\\[" + kUuid + "\\] ";
    const auto main = writer.main();
    // Four calls, less the info line that the warn level keeps out.
    ASSERT_EQ(3u, main.size());
    // std::regex recurses once per character: the long line is compared by hand.
    const size_t idEnd = main[0].find("] ");
    ASSERT_NE(std::string::npos, idEnd);
    // Cutting at idEnd + 2 keeps the bracket and the blank that end the id pattern; what follows
    // is the source text.
    EXPECT_TRUE(std::regex_match(main[0].substr(0, idEnd + 2), std::regex("ERROR\\|[^|]*\\|284\\|" + id)));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both long strings.
    EXPECT_TRUE(main[0].substr(idEnd + 2) == longSource + " - " + longMessage);
    EXPECT_TRUE(std::regex_match(main[1], std::regex("ERROR\\|[^|]*\\|284\\|" + id + "src - short"))) << main[1];
    EXPECT_TRUE(std::regex_match(main[2], std::regex("ERROR\\|[^|]*\\|284\\|" + id + " - "))) << main[2];
    const auto module = writer.module("Flashkeeper.log");
    ASSERT_EQ(3u, module.size());
    // The first two lines of both logs come from the same calls. The third ones do not: main[2] is
    // the empty line sent to no module, module[2] the info line.
    EXPECT_EQ(main[0].substr(main[0].find("RefId")), module[0].substr(module[0].find("RefId")));
    EXPECT_EQ(main[1].substr(main[1].find("RefId")), module[1].substr(module[1].find("RefId")));
    EXPECT_TRUE(std::regex_match(module[2], std::regex("INFO\\|[^|]*\\|440\\|" + id + "src2 - module only"))) << module[2];
}

TEST(LogWriterLines, EmptyMessageAndEmptySourceKeepTheSeparators)
{
    Started writer;
    LogWriter_warn("", "src", "<>");
    LogWriter_warn("msg", "", "<>");
    const auto lines = writer.main();
    ASSERT_EQ(2u, lines.size());
    // Seven characters: the blank after the id's bracket, then "src - " with nothing behind it.
    EXPECT_EQ(" src - ", lines[0].substr(lines[0].size() - 7));
    // Two blanks follow the bracket, one ending the id part and one opening the separator, with
    // the empty source between them.
    EXPECT_TRUE(std::regex_search(lines[1], std::regex("\\]  - msg$"))) << lines[1];
}

TEST(LogWriterLines, AssertionLogsOnlyWhenFalseWithoutReferenceIdOrRouting)
{
    Started writer;
    LogWriter_logassert(true, "holds", "src", "Unitkeeper");
    LogWriter_logassert(false, "broken", "src", "Unitkeeper");
    // The module text is never read.
    LogWriter_logassert(false, "no module", "src", nullptr);
    const auto lines = writer.main();
    ASSERT_EQ(2u, lines.size());
    // With no random id in the line, the whole text can be compared literally.
    EXPECT_EQ("ERROR|LogWriter_logassert|319|src - broken", lines[0]);
    EXPECT_EQ("ERROR|LogWriter_logassert|319|src - no module", lines[1]);
    EXPECT_TRUE(writer.module("Unitkeeper.log").empty());
}

TEST(LogWriterLines, AssertionRespectsTheMainLevel)
{
    // Assertion lines are logged as ERROR, which lies below fatal.
    Started writer("fatal");
    LogWriter_logassert(false, "broken", "src", "<>");
    EXPECT_TRUE(writer.main().empty());
}

TEST(LogWriterLines, NothingIsWrittenOrReadOnceStopped)
{
    Started writer;
    LogWriter_stop();
    // Null texts prove that a stopped writer does not read its arguments.
    LogWriter_info(nullptr, nullptr, nullptr);
    LogWriter_fatal(nullptr, nullptr, nullptr);
    LogWriter_logassert(false, nullptr, nullptr, nullptr);
    EXPECT_TRUE(writer.main().empty());
}

TEST(LogWriterLines, NothingIsReadBeforeStart)
{
    // Needs a process in which no writer is running at this point; a running one would make the
    // last check fail.
    LogWriter_error(nullptr, nullptr, nullptr);
    LogWriter_logassert(false, nullptr, nullptr, nullptr);
    EXPECT_FALSE(LogWriter_running());
}

TEST(LogWriterLines, AppenderWithoutEncodingStillWritesUtf8)
{
    TempDir dir;
    // Spells the appender out with File as its only parameter, so that no Encoding is set.
    const auto plain = [&](const std::string& name, const std::string& file) {
        return "<appender name=\"" + name + "\" class=\"org.apache.log4j.RollingFileAppender\">"
               "<param name=\"File\" value=\"" + (dir / file) + "\"/>"
               "<layout class=\"org.apache.log4j.PatternLayout\"><param name=\"ConversionPattern\" value=\"%m%n\"/></layout>"
               "</appender>";
    };
    const std::string body = plain("RollingFileAppender", "p.log") + plain("UnitkeeperAppender", "u.log") +
                             logger("UnitkeeperLogger", {"UnitkeeperAppender"}) + root({"RollingFileAppender"});
    writeFile(dir / "c.xml", configuration(body));
    ASSERT_EQ(0, LogWriter_init((dir / "c.xml").c_str(), (dir / "logs").c_str(), "Host", nullptr));
    const std::string text = "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
    LogWriter_info(text.c_str(), "main", "<>");
    // The main log rejects this one: the module line alone must still be written as UTF-8.
    LogWriter_setLogLevel(LogLevel_Warn);
    LogWriter_info(text.c_str(), "module", "Unitkeeper");
    EXPECT_NE(std::string::npos, readFile(dir / "logs/Host.log").find("main - " + text));
    EXPECT_EQ(std::string::npos, readFile(dir / "logs/Host.log").find("module - "));
    EXPECT_NE(std::string::npos, readFile(dir / "logs/Unitkeeper.log").find("module - " + text));
}
