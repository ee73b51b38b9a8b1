/*
 * Exercises the custom logger through its entry points: a test writes a log4cxx XML configuration
 * into a temporary folder, starts the logger, sends records and reads them back from the file the
 * logger should have picked. The layout separates the fields of a record with bars, so that the
 * reader can split them again and compare each with what was sent. Users are counted in
 * process-wide state, and a logger that was set once cannot be set again, even after a stop, so
 * the expectations hold only when each test runs in its own process. Several tests also look into
 * log4cxx's per-thread diagnostic context, to prove that a call leaves none of its keys behind.
 * The concurrency tests repeat these checks with several threads calling at once.
 */
#include "CustomLogWriter.h"
#include "CustomLogWriterInternal.h"

#include "LogWriter.h"
#include "TestUtils.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/mdc.h>

#include <boost/filesystem/exception.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

// An appender that fails every record (outside any namespace: log4cxx's class macros
// want to see their own names).
namespace test_appenders {
using namespace log4cxx;

// Lets a test reach the error path of the logging call without a real disk failure: it is attached
// to a logger next to the file appender and throws when the record arrives.
class ThrowingAppender : public log4cxx::AppenderSkeleton {
public:
    // log4cxx queries its objects through this cast map. The chain entry passes on to
    // AppenderSkeleton the types that this class does not answer for itself.
    DECLARE_LOG4CXX_OBJECT(ThrowingAppender)
    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(ThrowingAppender)
    LOG4CXX_CAST_ENTRY_CHAIN(AppenderSkeleton)
    END_LOG4CXX_CAST_MAP()

    void append(const log4cxx::spi::LoggingEventPtr&, log4cxx::helpers::Pool&) override
    {
        // The exception leaves through the log4cxx call that delivered the record, so the code
        // that logs has to deal with it.
        throw std::runtime_error("disk full");
    }
    void close() override {}
    // The appender formats nothing, so it can be attached without a layout.
    bool requiresLayout() const override { return false; }
};

IMPLEMENT_LOG4CXX_OBJECT(ThrowingAppender)
} // namespace test_appenders
using test_appenders::ThrowingAppender;

namespace {

using qnl::test::TempDir;

// The context keys that carry a record's fields. They must match the %X{...} names in customConfig
// letter for letter, spaces included, or the context checks would look for keys that no record
// uses.
const char* const kKeys[] = {"Timestamp", "Device", "FW Version", "Status", "Error", "Exit Code"};

// The parts of the configuration that tests vary. The defaults give a rolling appender at level
// info with a limit far above what most tests write, so a test sets just the values it is about.
struct ConfigOptions {
    // CustomLogger::writeConfig overwrites this with the fixture's own path, so a value set by a
    // test has no effect.
    std::string placeholder;          // the appender's configured file
    std::string maxFileSize = "5MB";
    int maxBackupIndex = 3;
    std::string level = "info";
    std::string appenderClass = "org.apache.log4j.RollingFileAppender";
    // Inserted as it stands after the standard logger, so it must be well-formed XML. It can refer
    // to the appender by name because that is defined earlier in the document.
    std::string moreLoggers;          // further <logger> elements
};

// Every field of a record on one line: message|Timestamp|Device|FW Version|Status|Error|Exit Code|line
std::string customConfig(const ConfigOptions& o)
{
    // The values are streamed in without XML escaping, so they must not contain markup characters.
    // additivity="false" keeps records of the custom logger away from the root's appenders, and
    // the Encoding parameter fixes the bytes in the file whatever the locale of the machine is.
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n"
           "  <appender name=\"RollingFileAppenderXml\" class=\"" << o.appenderClass << "\">\n"
           "    <param name=\"File\" value=\"" << o.placeholder << "\"/>\n"
           "    <param name=\"MaxFileSize\" value=\"" << o.maxFileSize << "\"/>\n"
           "    <param name=\"MaxBackupIndex\" value=\"" << o.maxBackupIndex << "\"/>\n"
           "    <param name=\"Encoding\" value=\"UTF-8\"/>\n"
           "    <layout class=\"org.apache.log4j.PatternLayout\">\n"
           "      <param name=\"ConversionPattern\" value=\"REC|%m|%X{Timestamp}|%X{Device}|%X{FW Version}|%X{Status}|%X{Error}|%X{Exit Code}|%L%n\"/>\n"
           "    </layout>\n"
           "  </appender>\n"
           "  <logger name=\"Quenlar_Custom_Logger\" additivity=\"false\">\n"
           "    <level value=\"" << o.level << "\"/>\n"
           "    <appender-ref ref=\"RollingFileAppenderXml\"/>\n"
           "  </logger>\n"
        << o.moreLoggers << "</log4j:configuration>\n";
    return xml.str();
}

// One parsed line of the file, with the members in the order of the conversion pattern, because
// readRecords fills them by position.
struct Record {
    std::string message, timestamp, device, firmware, status, error, exitCode, line;
};

// Turns the file back into records for comparison. A missing file gives an empty list, the same as
// a file without records, so a test that cares about the difference checks for the file as well.
std::vector<Record> readRecords(const std::string& path)
{
    std::vector<Record> records;
    if (!qnl::test::exists(path))
        return records;
    for (const std::string& line : qnl::test::readLines(path)) {
        // Lines without the marker are skipped. It also makes the substr(4) below valid, since a
        // line that passes has at least four characters.
        if (line.compare(0, 4, "REC|") != 0)
            continue;
        std::vector<std::string> parts;
        std::istringstream fields(line.substr(4));
        // "m|t|d|f|s|e|x|9" gives eight parts, and an empty field in the middle gives an empty
        // part. A bar inside a field would shift the ones after it, so test data must not contain
        // one.
        for (std::string part; std::getline(fields, part, '|');)
            parts.push_back(part);
        // getline yields no part for an empty field at the very end, and a broken line may have
        // fewer bars. Padding to eight keeps the indexes below in range; surplus parts are
        // dropped.
        parts.resize(8);
        records.push_back({parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], parts[7]});
    }
    return records;
}

// Looks in the context of the calling thread, so it must run on the thread that logged. The value
// is discarded, as the result of get already tells whether the key is present.
bool contextHas(const char* key)
{
    log4cxx::LogString value;
    return log4cxx::MDC::get(key, value);
}

class CustomLogger : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it, and members are initialised in the
    // order of declaration.
    TempDir dir;
    std::string logs = dir / "logs";
    std::string config = dir / "VarnickDFU.log4cxx";
    // The file named in the configuration. Records found here instead of in xmlFile mean that the
    // appender was not re-pointed.
    std::string placeholder = dir / "placeholder.xml";
    // The name joins the "Updater" argument of InitCustomLogger to "_VarnickDFU.xml", inside the
    // folder passed as the second argument.
    std::string xmlFile = dir / "logs/Updater_VarnickDFU.xml";

    // Must run before the start call that is given this path. The options come by value, so
    // setting the placeholder does not touch the caller's copy.
    void writeConfig(ConfigOptions options = {})
    {
        options.placeholder = placeholder;
        qnl::test::writeFile(config, customConfig(options));
    }

    // Clears the test's own thread only. Worker threads have contexts of their own and clear them
    // before they end.
    void TearDown() override { log4cxx::MDC::clear(); }
};

// ---------------------------------------------------------------------------------------

TEST_F(CustomLogger, RecordCarriesItsFieldsInTheRepointedFile)
{
    writeConfig();
    InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
    ASSERT_TRUE(CustomLogWriter_running());
    CustomLogWriter_info("update finished", "Headset 40", "2.1.7", "Success", "None", "0");

    // The file can be read while the logger still has it open, because log4cxx's file appenders
    // flush after each record by default.
    const std::vector<Record> records = readRecords(xmlFile);
    ASSERT_EQ(1u, records.size());
    const Record& r = records[0];
    EXPECT_EQ("update finished", r.message);
    // regex_match has to cover the whole string, so a time without milliseconds or with a zone
    // suffix fails.
    EXPECT_TRUE(std::regex_match(r.timestamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})"))) << r.timestamp;
    EXPECT_EQ("Headset 40", r.device);
    EXPECT_EQ("2.1.7", r.firmware);
    EXPECT_EQ("Success", r.status);
    EXPECT_EQ("None", r.error);
    EXPECT_EQ("0", r.exitCode);
    // %L prints the line number held in the event's location, which this test does not pass in.
    // The expectation is tied to that exact number and fails if the location reported for the
    // record changes.
    EXPECT_EQ("106", r.line);
    // The configured file is left without records.
    EXPECT_TRUE(readRecords(placeholder).empty());
}

TEST_F(CustomLogger, NoKeyStaysInTheThreadsContext)
{
    writeConfig();
    InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
    // A foreign key, set before the call, shows that the logger removes its own keys one by one.
    // Clearing the whole context would also empty kKeys but would lose this one.
    log4cxx::MDC::putLS("Host key", "kept");
    CustomLogWriter_info("m", "d", "f", "s", "e", "x");
    for (const char* key : kKeys)
        EXPECT_FALSE(contextHas(key)) << key;
    EXPECT_TRUE(contextHas("Host key"));
}

TEST_F(CustomLogger, NullMessageIsWrittenAsNull)
{
    writeConfig();
    InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
    CustomLogWriter_info(nullptr, "d", "f", "s", "e", "x");
    const std::vector<Record> records = readRecords(xmlFile);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("null", records[0].message);
}

TEST_F(CustomLogger, NonAsciiFieldsReachTheFileAsUtf8)
{
    writeConfig();
    InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
    // The escapes are the UTF-8 bytes of accented letters. A hex escape runs on through following
    // hex digits, so the space and the "v" after them are needed to end it at the right byte.
    CustomLogWriter_info("mise \xC3\xA0 jour", "Casque \xC3\x89vo", "f", "s", "e", "x");
    const std::vector<Record> records = readRecords(xmlFile);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("mise \xC3\xA0 jour", records[0].message);
    EXPECT_EQ("Casque \xC3\x89vo", records[0].device);
}

// Where the record goes for each form of the folder.
struct FolderCase {
    // Also becomes the last part of the test's name, so it must be unique within the table and
    // made of letters, digits or underscores.
    const char* name;
    const char* folder; // below the temporary folder
    const char* expected;
};

// GoogleTest finds this overload through the namespace of its argument and shows the readable name
// in place of the raw contents of the struct.
void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class CustomLoggerFolder : public CustomLogger, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(CustomLoggerFolder, FileFollowsTheFolder)
{
    writeConfig();
    const std::string folder = dir / GetParam().folder;
    InitCustomLogger(config.c_str(), folder.c_str(), "Updater", nullptr);
    CustomLogWriter_info("here", "d", "f", "s", "e", "x");
    EXPECT_EQ(1u, readRecords(dir / GetParam().expected).size());
}

const FolderCase kFolderCases[] = {
    {"Plain", "logs", "logs/Updater_VarnickDFU.xml"},
    {"TrailingSlash", "logs/", "logs/Updater_VarnickDFU.xml"},
    {"MissingParentsCreated", "a/b/c", "a/b/c/Updater_VarnickDFU.xml"},
    {"NonAsciiFolder", "mises-\xC3\xA0-jour", "mises-\xC3\xA0-jour/Updater_VarnickDFU.xml"},
};

// The generator replaces the default numeric suffixes, so a failure reads Plain or TrailingSlash
// rather than 0 or 1.
INSTANTIATE_TEST_SUITE_P(Folders, CustomLoggerFolder, ::testing::ValuesIn(kFolderCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CustomLogger, BackupsFollowTheRepointedFile)
{
    ConfigOptions options;
    options.maxFileSize = "1KB";
    options.maxBackupIndex = 2;
    writeConfig(options);
    InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
    // With the padding a line takes about 150 bytes, so 1KB is full after some seven records and
    // 60 records roll the file over about eight times. That is well past the two backups allowed,
    // which makes the check for a missing ".3" meaningful.
    const std::string padding(100, 'p');
    for (int i = 0; i < 60; ++i)
        CustomLogWriter_info(("record " + std::to_string(i) + " " + padding).c_str(), "d", "f", "s", "e", "x");

    const std::vector<std::string> files = qnl::test::listFolder(logs);
    const std::set<std::string> names(files.begin(), files.end());
    EXPECT_TRUE(names.count("Updater_VarnickDFU.xml.1")) << ::testing::PrintToString(files);
    EXPECT_TRUE(names.count("Updater_VarnickDFU.xml.2")) << ::testing::PrintToString(files);
    EXPECT_FALSE(names.count("Updater_VarnickDFU.xml.3"));
    // The dot after the name matches numbered backups but not the configured file itself, which
    // may exist. A hit would mean that rolling still used the old path.
    for (const std::string& name : qnl::test::listFolder(dir.path()))
        EXPECT_EQ(std::string::npos, name.find("placeholder.xml.")) << name;
    // The newest record is in the current file.
    const std::vector<Record> current = readRecords(xmlFile);
    ASSERT_FALSE(current.empty());
    EXPECT_EQ("record 59 " + padding, current.back().message);
}

TEST_F(CustomLogger, AppenderOfAnotherClassIsLeftAlone)
{
    ConfigOptions options;
    // A plain file appender also has a File parameter, so this shows that the class decides about
    // re-pointing, not the presence of a file name.
    options.appenderClass = "org.apache.log4j.FileAppender";
    writeConfig(options);
    InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
    CustomLogWriter_info("stays", "d", "f", "s", "e", "x");
    // The record in the configured file proves that logging worked. Without it, the absence of
    // xmlFile could just mean that nothing was written.
    EXPECT_EQ(1u, readRecords(placeholder).size());
    EXPECT_FALSE(qnl::test::exists(xmlFile));
}

TEST_F(CustomLogger, BelowItsLevelNothingIsWrittenButKeysComeAndGo)
{
    ConfigOptions options;
    // One step above info, the level at which CustomLogWriter_info logs.
    options.level = "warn";
    writeConfig(options);
    InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
    // A key of the same name set by the host is replaced and then removed like the others:
    // the proof that the keys were put although nothing was written.
    log4cxx::MDC::putLS("Device", "host's own");
    CustomLogWriter_info("filtered", "d", "f", "s", "e", "x");
    EXPECT_TRUE(readRecords(xmlFile).empty());
    for (const char* key : kKeys)
        EXPECT_FALSE(contextHas(key)) << key;
}

// Records of a named logger reach the re-pointed appender only through the hierarchy.
struct NamedLoggerCase {
    const char* name;
    // Fourth argument of InitCustomLogger; null selects Quenlar_Custom_Logger.
    const char* loggerName;
    const char* moreLoggers;
    bool reachesFile;
};

void PrintTo(const NamedLoggerCase& c, std::ostream* os)
{
    *os << c.name;
}

class CustomLoggerNamed : public CustomLogger, public ::testing::WithParamInterface<NamedLoggerCase> {};

TEST_P(CustomLoggerNamed, RecordsGoToTheNamedLogger)
{
    const NamedLoggerCase& c = GetParam();
    ConfigOptions options;
    options.moreLoggers = c.moreLoggers;
    writeConfig(options);
    InitCustomLogger(config.c_str(), logs.c_str(), "Updater", c.loggerName);
    CustomLogWriter_info("named", "d", "f", "s", "e", "x");
    EXPECT_EQ(c.reachesFile ? 1u : 0u, readRecords(xmlFile).size());
}

// "Other" has no appender, and neither has the root in this configuration, so its record goes
// nowhere. The child gets the appender through its dotted name: additivity="false" on the parent
// stops records above the parent, not on the way to it. "Attached" refers to the same appender
// directly and sets no level, so it takes the root's, which lets info through.
const NamedLoggerCase kNamedCases[] = {
    {"Default", nullptr, "", true},
    {"Unrelated", "Other", "", false},
    {"ChildInherits", "Quenlar_Custom_Logger.Child", "", true},
    {"AttachedByConfiguration", "Attached",
     "  <logger name=\"Attached\" additivity=\"false\"><appender-ref ref=\"RollingFileAppenderXml\"/></logger>\n", true},
};

INSTANTIATE_TEST_SUITE_P(Loggers, CustomLoggerNamed, ::testing::ValuesIn(kNamedCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CustomLogger, WithoutConfigurationRecordsTakeTheHierarchysAppenders)
{
    // The log writer configured the hierarchy; the custom logger inherits the root appenders.
    const std::string mainLogs = dir / "main";
    // QNL_SOURCE_DIR must be defined as a string literal, since it is joined to the path by
    // literal concatenation. This call has to come first: it supplies the appenders that the
    // custom logger falls back on.
    ASSERT_EQ(0, LogWriter_init(QNL_SOURCE_DIR "/examples/config/log4cxx.xml", mainLogs.c_str(), "Host", nullptr));
    const std::string missing = dir / "absent/VarnickDFU.log4cxx";
    InitCustomLogger(missing.c_str(), logs.c_str(), "Updater", nullptr);
    EXPECT_TRUE(CustomLogWriter_running());
    CustomLogWriter_info("via root", "Dev", "f", "s", "e", "x");
    // The logger runs without its own configuration, so the record passes up the hierarchy to the
    // root's appenders and lands in the host's files.
    EXPECT_NE(std::string::npos, qnl::test::readFile(mainLogs + "/Host.log").find("via root"));
    // The main XML layout shows the context: the record's own fields are there.
    EXPECT_NE(std::string::npos, qnl::test::readFile(mainLogs + "/Host.xml").find("name=\"Device\" value=\"Dev\""));
    EXPECT_FALSE(qnl::test::exists(xmlFile));
    // The folder is created all the same.
    EXPECT_TRUE(qnl::test::exists(logs));
    LogWriter_stop();
}

TEST_F(CustomLogger, ConfigurationPathThatCannotBeExaminedThrows)
{
    // A link to itself: the status query fails with "too many levels of links".
    const std::string loop = dir / "loop";
    // symlink does not check its target, so a link can name itself before it exists.
    ASSERT_EQ(0, ::symlink(loop.c_str(), loop.c_str()));
    EXPECT_THROW(InitCustomLogger(loop.c_str(), logs.c_str(), "Updater", nullptr),
                 boost::filesystem::filesystem_error);
    EXPECT_FALSE(CustomLogWriter_running());

    // The lock was released and the user stays counted.
    writeConfig();
    // The call that threw already counted one user, and this one makes two. The first stop below
    // leaves one and the logger running; the second reaches zero and ends it. The failed start has
    // not used up the single chance to set the logger either.
    InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
    ASSERT_TRUE(CustomLogWriter_running());
    StopCustomLogger();
    EXPECT_TRUE(CustomLogWriter_running());
    StopCustomLogger();
    EXPECT_FALSE(CustomLogWriter_running());
}

TEST_F(CustomLogger, ConfigurationThatIsADirectoryIsNotApplied)
{
    // The path exists but is not a file that could be parsed. Unlike the link loop this raises no
    // error: the logger starts without a configuration, as it does for a missing file.
    InitCustomLogger(dir.path().c_str(), logs.c_str(), "Updater", nullptr);
    EXPECT_TRUE(CustomLogWriter_running());
    CustomLogWriter_info("nowhere in particular", "d", "f", "s", "e", "x");
    EXPECT_FALSE(qnl::test::exists(xmlFile));
}

TEST_F(CustomLogger, InitAnswersMinusOneOnceSet)
{
    writeConfig();
    // This call takes the complete file stem, where InitCustomLogger is given just "Updater".
    EXPECT_EQ(0, CustomLogWriter_init(config.c_str(), logs.c_str(), "Updater_VarnickDFU", nullptr));
    EXPECT_EQ(-1, CustomLogWriter_init(config.c_str(), logs.c_str(), "Other_VarnickDFU", nullptr));
    CustomLogWriter_stop();
    EXPECT_FALSE(CustomLogWriter_running());
    // Being stopped does not return the logger to its unset state, so even the original arguments
    // are refused.
    EXPECT_EQ(-1, CustomLogWriter_init(config.c_str(), logs.c_str(), "Updater_VarnickDFU", nullptr));
    EXPECT_FALSE(CustomLogWriter_running());
}

// A sequence of starts (I) and stops (S), then one record.
struct LifecycleCase {
    const char* name;
    // Read from left to right by the test: 'I' is a start and anything else counts as a stop, so a
    // typing slip in the table would act as a stop.
    const char* steps;
    bool running;
};

void PrintTo(const LifecycleCase& c, std::ostream* os)
{
    *os << c.name;
}

class CustomLoggerLifecycle : public CustomLogger, public ::testing::WithParamInterface<LifecycleCase> {};

TEST_P(CustomLoggerLifecycle, ReferenceCountDecidesWhenItStops)
{
    writeConfig();
    for (const char* step = GetParam().steps; *step != '\0'; ++step) {
        if (*step == 'I')
            InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
        else
            StopCustomLogger();
    }
    // The flag and the file are checked separately, because a logger could report that it has
    // stopped and still write.
    EXPECT_EQ(GetParam().running, CustomLogWriter_running());
    CustomLogWriter_info("after", "d", "f", "s", "e", "x");
    EXPECT_EQ(GetParam().running ? 1u : 0u, readRecords(xmlFile).size());
}

// "IISS" counts 1, 2, 1, 0 and stops at the last step; a third S finds zero and changes nothing.
// In "SSIIS" the early stops are ignored, so the count goes 1, 2, 1 and the logger runs; had they
// been taken off, it would have ended below zero. "ISI" stays stopped because a logger that was
// set once is not set again.
const LifecycleCase kLifecycleCases[] = {
    {"Started", "I", true},
    {"TwoUsersOneLeft", "IIS", true},
    {"LastUserStops", "IISS", false},
    {"ExtraStopDoesNothing", "IISSS", false},
    {"NeverRestarts", "ISI", false},
    {"StopsWithoutUsersAreIgnored", "SSI", true},
    {"IgnoredStopsDoNotGoBelowZero", "SSIIS", true},
    {"NeverStarted", "", false},
};

INSTANTIATE_TEST_SUITE_P(Sequences, CustomLoggerLifecycle, ::testing::ValuesIn(kLifecycleCases),
                         [](const auto& p) { return std::string(p.param.name); });



TEST_F(CustomLogger, FailingRecordIsSwallowedAndLeavesNoKey)
{
    writeConfig();
    InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
    // getLogger returns the same object for the same name, so the appender joins the one that the
    // custom logger writes to. The direct call below is the control: without it, the no-throw
    // check would also pass if the appender were never reached.
    log4cxx::Logger::getLogger("Quenlar_Custom_Logger")->addAppender(std::make_shared<ThrowingAppender>());
    // log4cxx lets the appender's exception through to the caller.
    EXPECT_ANY_THROW(log4cxx::Logger::getLogger("Quenlar_Custom_Logger")->info("direct"));
    EXPECT_NO_THROW(CustomLogWriter_info("fails", "d", "f", "s", "e", "x"));
    for (const char* key : kKeys)
        EXPECT_FALSE(contextHas(key)) << key;
    // The lock was released: the next record is taken.
    EXPECT_NO_THROW(CustomLogWriter_info("again", "d", "f", "s", "e", "x"));
}

// ---------------------------------------------------------------------------------------
// The default configuration in the common application-data directory: a host process
// whose library is loaded from inside a "Varnex.framework" folder.

struct DefaultConfigCase {
    const char* name;
    // Handed to the host program as its first argument. A command line cannot carry a null
    // pointer, so that case needs a marker word.
    const char* config;
};

void PrintTo(const DefaultConfigCase& c, std::ostream* os)
{
    *os << c.name;
}

class CustomLoggerDefaultConfig : public ::testing::TestWithParam<DefaultConfigCase> {};

// Needs a separate process, because the library has to be loaded from inside the framework folder,
// while this one already has its copy loaded from elsewhere.
TEST_P(CustomLoggerDefaultConfig, FoundInTheFrameworksResources)
{
    TempDir dir;
    const std::string framework = dir / "App/Varnex.framework";
    const std::string library = QNL_SHARED_LIBRARY;
    const std::string soname = "libQuenlarUtility.so.1";
    // The copy takes the name under which the dynamic loader searches for the library, and
    // LD_LIBRARY_PATH below points the loader at its folder.
    qnl::test::writeFile(framework + "/" + soname, qnl::test::readFile(library));
    qnl::test::writeFile(framework + "/Resources/VarnickDFU.log4cxx",
                         qnl::test::readFile(qnl::test::fixture("customlogger/VarnickDFU.log4cxx")));
    const std::string logs = dir / "logs";

    const qnl::test::ProcessResult result = qnl::test::runProcess(
        {qnl::test::hostProgram("customlogger_host"), GetParam().config, logs, "Updater"},
        {{"LD_LIBRARY_PATH", framework}});
    ASSERT_EQ(0, result.exitCode) << result.output;
    // Confirms that the host resolved the directory next to the copied library. Otherwise the
    // checks on the XML could pass with a configuration from somewhere else.
    ASSERT_NE(std::string::npos, result.output.find("common=" + framework + "/Resources")) << result.output;

    const std::string xml = qnl::test::readFile(logs + "/Updater_VarnickDFU.xml");
    EXPECT_NE(std::string::npos, xml.find("host record")) << xml;
    EXPECT_NE(std::string::npos, xml.find("logger=\"Quenlar_Custom_Logger\"")) << xml;
    // The timestamp differs from run to run, so its entry ends at the opening quote and just the
    // presence of the attribute is checked.
    for (const char* field : {"name=\"Device\" value=\"Headset 40\"", "name=\"FW Version\" value=\"1.2.3\"",
                              "name=\"Status\" value=\"Done\"", "name=\"Error\" value=\"None\"",
                              "name=\"Exit Code\" value=\"0\"", "name=\"Timestamp\" value=\""})
        EXPECT_NE(std::string::npos, xml.find(field)) << field;
}

const DefaultConfigCase kDefaultConfigCases[] = {
    {"NullConfiguration", "-null"},
    {"EmptyConfiguration", ""},
};

INSTANTIATE_TEST_SUITE_P(Hosts, CustomLoggerDefaultConfig, ::testing::ValuesIn(kDefaultConfigCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------
// Threads.

class CustomLoggerConcurrency : public CustomLogger {};

TEST_F(CustomLoggerConcurrency, RecordsFromThreadsKeepTheirOwnFields)
{
    writeConfig();
    InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
    constexpr int kThreads = 8;
    constexpr int kRecords = 40;
    std::vector<std::thread> threads;
    std::atomic<int> leftovers{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &leftovers] {
            for (int i = 0; i < kRecords; ++i) {
                // Unique across threads, for example "3.17" for record 17 of thread 3. As it is
                // part of all six arguments, a field that slipped in from another thread's record
                // shows up as a mismatch.
                const std::string id = std::to_string(t) + "." + std::to_string(i);
                CustomLogWriter_info(("record " + id).c_str(), ("device " + id).c_str(), ("fw " + id).c_str(),
                                     ("status " + id).c_str(), ("error " + id).c_str(), id.c_str());
                // Has to run on the worker, since the main thread would see its own context and
                // find nothing.
                for (const char* key : kKeys)
                    leftovers += contextHas(key) ? 1 : 0;
            }
            log4cxx::MDC::clear();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, leftovers.load());

    const std::vector<Record> records = readRecords(xmlFile);
    // 8 threads with 40 records give 320. They stay far below the 5MB limit, so no rollover moves
    // part of them into a backup that is not read here.
    ASSERT_EQ(static_cast<size_t>(kThreads * kRecords), records.size());
    std::set<std::string> seen;
    for (const Record& r : records) {
        ASSERT_EQ(0u, r.message.rfind("record ", 0)) << r.message;
        // 7 is the length of "record ", which the assertion above has just found at the start.
        const std::string id = r.message.substr(7);
        EXPECT_EQ("device " + id, r.device);
        EXPECT_EQ("fw " + id, r.firmware);
        EXPECT_EQ("status " + id, r.status);
        EXPECT_EQ("error " + id, r.error);
        EXPECT_EQ(id, r.exitCode);
        seen.insert(id);
    }
    // The set drops duplicates, so 320 entries together with 320 lines mean that no record was
    // lost and replaced by a repeated one.
    EXPECT_EQ(static_cast<size_t>(kThreads * kRecords), seen.size());
}

TEST_F(CustomLoggerConcurrency, RacingStartsSetTheLoggerOnce)
{
    writeConfig();
    constexpr int kThreads = 8;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Holds the threads until all have been created, so that their starts overlap instead
            // of running one after another as the threads come up.
            while (!go.load())
                std::this_thread::yield();
            InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
            // Written straight after the thread's own start call. A start that returned while
            // another thread was still setting up the logger could lose this record, and the count
            // of eight below would fail.
            CustomLogWriter_info("started", "d", "f", "s", "e", "x");
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(CustomLogWriter_running());
    // The refused call adds no user: the stops below still come out at exactly eight.
    EXPECT_EQ(-1, CustomLogWriter_init(config.c_str(), logs.c_str(), "Again", nullptr));
    EXPECT_EQ(static_cast<size_t>(kThreads), readRecords(xmlFile).size());
    // Eight users: seven stops leave it running, the eighth stops it.
    for (int i = 0; i < kThreads - 1; ++i)
        StopCustomLogger();
    EXPECT_TRUE(CustomLogWriter_running());
    StopCustomLogger();
    EXPECT_FALSE(CustomLogWriter_running());
}

TEST_F(CustomLoggerConcurrency, BalancedUsersNeverStopAHeldLogger)
{
    writeConfig();
    // Keeps the count at one or more for the whole run, so none of the workers' stops may be the
    // last. Up to eight workers add one each on top, which puts the count between 1 and 9.
    InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr); // held by the test
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    std::atomic<int> sawStopped{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
                StopCustomLogger();
                // A wrong stop could not be undone by a later start, since the logger does not
                // restart. One slip therefore stays visible to the checks that follow it.
                if (!CustomLogWriter_running())
                    ++sawStopped;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // A lost update would have let the count reach 0 while the test still held a user.
    EXPECT_EQ(0, sawStopped.load());
    EXPECT_TRUE(CustomLogWriter_running());
    // A single stop ends the logger, so the 16000 start and stop pairs left exactly the test's own
    // user. A count that had drifted upwards would show here.
    StopCustomLogger();
    EXPECT_FALSE(CustomLogWriter_running());
}

TEST_F(CustomLoggerConcurrency, SurplusStopsFromThreadsAreIgnored)
{
    writeConfig();
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // 4000 stops in total with no user. If they pushed the count below zero, or if one carried
        // out a real stop, the single start below could not leave the logger running.
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i)
                StopCustomLogger();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The count stayed at 0 and no stop step ran: the first user starts the logger...
    InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
    EXPECT_TRUE(CustomLogWriter_running());
    // ... and its own stop is the one that ends it.
    StopCustomLogger();
    EXPECT_FALSE(CustomLogWriter_running());
}

TEST_F(CustomLoggerConcurrency, BothLoggersTogether)
{
    const std::string mainLogs = dir / "main";
    ASSERT_EQ(0, LogWriter_init(QNL_SOURCE_DIR "/examples/config/log4cxx.xml", mainLogs.c_str(), "Host", nullptr));
    writeConfig();
    // Adds the custom configuration while the main one is in use. The counts at the end show that
    // the main logger's appenders still receive their records afterwards.
    InitCustomLogger(config.c_str(), logs.c_str(), "Updater", nullptr);
    constexpr int kThreads = 4;
    constexpr int kRecords = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kRecords; ++i) {
                // Even threads use the custom logger and odd ones the main logger, so the expected
                // counts need an even number of threads.
                if (t % 2 == 0)
                    CustomLogWriter_info("firmware", "d", "f", "s", "e", "x");
                else
                    LogWriter_info("main line", "BothLoggersTogether", "Unitkeeper");
            }
            log4cxx::MDC::clear();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 4 / 2 * 50 gives 100 records for each side. Because each file is matched exactly, a record
    // that went to the wrong logger's file would be noticed as well as a lost one.
    EXPECT_EQ(static_cast<size_t>(kThreads / 2 * kRecords), readRecords(xmlFile).size());
    const std::vector<std::string> unitkeeper = qnl::test::readLines(mainLogs + "/Unitkeeper.log");
    EXPECT_EQ(static_cast<size_t>(kThreads / 2 * kRecords), unitkeeper.size());
    LogWriter_stop();
}

} // namespace
