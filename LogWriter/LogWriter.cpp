#include "LogWriter.h"
#include "LogWriterInternal.h"
#include "QnlInitOrder.h"

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/logger.h>

#include <boost/filesystem/operations.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include <atomic>
#include <cstring>
#include <string>

namespace fs = boost::filesystem;
using log4cxx::Level;
using log4cxx::LevelPtr;
using log4cxx::Logger;
using log4cxx::spi::LocationInfo;

namespace {

// Load order matters: generator, mutex, then the module names (see QnlExport.h).
boost::uuids::random_generator_mt19937 generator QNL_INIT_ORDER(QNL_INIT_LOGWRITER);
boost::mutex m_mutex QNL_INIT_ORDER(QNL_INIT_LOGWRITER);
const std::string SKYRELAY QNL_INIT_ORDER(QNL_INIT_LOGWRITER) = "QNLSkyrelay";
const std::string UNITKEEPER QNL_INIT_ORDER(QNL_INIT_LOGWRITER) = "Unitkeeper";
const std::string FLASHKEEPER QNL_INIT_ORDER(QNL_INIT_LOGWRITER) = "Flashkeeper";
const std::string TALLYKEEPER QNL_INIT_ORDER(QNL_INIT_LOGWRITER) = "Tallykeeper";

// Set once each (null to set, false to true) and read without the lock by LogWriter_running.
std::atomic<Logger*> m_logger{nullptr};
std::atomic<bool> m_stopped{false};
Logger* m_logger_skyrelay = nullptr;
Logger* m_logger_unitkeeper = nullptr;
Logger* m_logger_flashkeeper = nullptr;
Logger* m_logger_tallykeeper = nullptr;

constexpr const char* kDefaultLoggerName = "com.quenlar.varnick";
constexpr const char* kSourceFile = __FILE__;
constexpr const char* kShortSourceFile = "LogWriter.cpp";

struct Module {
    const std::string& name;
    Logger*& logger;
    const char* configLogger;
    const char* configAppender;
};

// Order of set-up and of matching.
const Module kModules[] = {
    {SKYRELAY, m_logger_skyrelay, "SkyrelayLogger", "SkyrelayAppender"},
    {UNITKEEPER, m_logger_unitkeeper, "UnitkeeperLogger", "UnitkeeperAppender"},
    {FLASHKEEPER, m_logger_flashkeeper, "FlashkeeperLogger", "FlashkeeperAppender"},
    {TALLYKEEPER, m_logger_tallykeeper, "TallykeeperLogger", "TallykeeperAppender"},
};

bool isRunning()
{
    return !m_stopped.load(std::memory_order_acquire) &&
           m_logger.load(std::memory_order_acquire) != nullptr;
}

// The configuration tells the size-based rolling appenders apart from the policy-based ones,
// which log4cxx builds as one class.
void setAppenderFilename(const char* folder, const char* fileName, const log4cxx::AppenderPtr& appender,
                         const qnl::logging::LogConfiguration& configuration)
{
    qnl::logging::repointRollingFile(folder, fileName, appender, configuration);
}

std::string LogWriter_GenerateUUID()
{
    static const char kHex[] = "0123456789abcdef";
    const boost::uuids::uuid id = generator();
    // "RefId:[" + 36 characters + "] "
    std::string text;
    text.reserve(7 + 36 + 2);
    text += "RefId:[";
    int index = 0;
    for (const uint8_t byte : id) {
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text += '-';
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
        ++index;
    }
    text += "] ";
    return text;
}

std::string formatMessage(const char* message, const char* prefix)
{
    const size_t prefixLength = std::strlen(prefix);
    const size_t messageLength = std::strlen(message);
    std::string text;
    text.reserve(prefixLength + 3 + messageLength);
    text.append(prefix, prefixLength).append(" - ", 3).append(message, messageLength);
    return text;
}

// The level functions differ only in these values.
struct LevelCall {
    LevelPtr (*level)();
    bool (Logger::*enabled)() const;
    int moduleLevel;
    const char* function;
    int line;
};

void writeLeveled(const LevelCall& call, const char* message, const char* source, const char* module)
{
    boost::mutex::scoped_lock lock(m_mutex);
    Logger* logger = m_logger.load(std::memory_order_relaxed);
    if (m_stopped.load(std::memory_order_relaxed) || logger == nullptr)
        return;
    try {
        const qnl::logging::Utf8Scope utf8;
        std::string prefix = LogWriter_GenerateUUID();
        prefix += source;
        if ((logger->*call.enabled)()) {
            logger->forcedLogLS(call.level(), formatMessage(message, prefix.c_str()),
                                LocationInfo(kSourceFile, kShortSourceFile, call.function, call.line));
        }
        LogWriter_AttemptLogForModule(message, prefix.c_str(), module, call.moduleLevel);
    } catch (...) {
        // A failing log call must never take its caller down.
    }
}

} // namespace

bool LogWriter_AttemptLogForModule(const char* message, const char* prefix, const char* module,
                                   int level)
{
    if (std::strcmp(module, "<>") == 0)
        return false;
    Logger* logger = nullptr;
    bool known = false;
    for (const Module& row : kModules) {
        if (row.name == module) {
            logger = row.logger;
            known = true;
            break;
        }
    }
    if (!known || logger == nullptr || static_cast<unsigned>(level) > 7)
        return false;
    if (level == 0 || level == 7)
        return true;

    static const char* const kFunction =
        "bool LogWriter_AttemptLogForModule(const char *, const char *, const char *, int)";
    struct Row {
        LevelPtr (*level)();
        bool (Logger::*enabled)() const;
        int line;
    };
    static const Row kRows[] = {
        {nullptr, nullptr, 0},
        {&Level::getFatal, &Logger::isFatalEnabled, 431},
        {&Level::getError, &Logger::isErrorEnabled, 434},
        {&Level::getWarn, &Logger::isWarnEnabled, 437},
        {&Level::getInfo, &Logger::isInfoEnabled, 440},
        {&Level::getDebug, &Logger::isDebugEnabled, 443},
        {&Level::getTrace, &Logger::isTraceEnabled, 446},
    };
    const Row& row = kRows[level];
    if ((logger->*row.enabled)()) {
        logger->forcedLogLS(row.level(), formatMessage(message, prefix),
                            LocationInfo(kSourceFile, kShortSourceFile, kFunction, row.line));
    }
    return true;
}

extern "C" {

int LogWriter_init(const char* configFile, const char* logFolder, const char* fileBase,
                   const char* loggerName)
{
    // A null text is no path: refused before anything is touched, never an exception out of
    // this C function.
    if (configFile == nullptr || logFolder == nullptr || fileBase == nullptr)
        return -1;
    boost::mutex::scoped_lock lock(m_mutex);
    if (m_logger.load(std::memory_order_relaxed) != nullptr)
        return -1;

    const qnl::logging::Utf8Scope utf8;
    log4cxx::BasicConfigurator::configure();

    const bool folderPresent = qnl::logging::ensureLogFolder(logFolder);
    const bool configIsFile = fs::is_regular_file(fs::status(configFile));
    if (!folderPresent || !configIsFile)
        return -1;

    // Read once, whatever stands at the path by now; log4cxx gets a private copy of the bytes
    // that were vetted, never the path itself.
    const qnl::logging::LogConfiguration configuration = qnl::logging::loadConfiguration(configFile);
    if (configuration.status == qnl::logging::LogConfiguration::Status::Missing ||
        configuration.status == qnl::logging::LogConfiguration::Status::NotRegular)
        return -1;
    qnl::logging::applyConfiguration(configFile, configuration);

    const log4cxx::LoggerPtr root = Logger::getRootLogger();
    const std::string base(fileBase);
    setAppenderFilename(logFolder, (base + ".log").c_str(), root->getAppender("RollingFileAppender"),
                        configuration);
    setAppenderFilename(logFolder, (base + ".xml").c_str(), root->getAppender("RollingFileAppenderXml"),
                        configuration);

    Logger* mainLogger =
        Logger::getLogger(loggerName != nullptr ? loggerName : kDefaultLoggerName).get();

    for (const Module& row : kModules) {
        const log4cxx::LoggerPtr logger = Logger::getLogger(row.configLogger);
        row.logger = logger.get();
        setAppenderFilename(logFolder, (row.name + ".log").c_str(), logger->getAppender(row.configAppender),
                            configuration);
        logger->setLevel(Level::getAll());
    }
    // Published last, so that a lock-free reader that sees the writer started also sees
    // the module loggers.
    m_logger.store(mainLogger, std::memory_order_release);
    return 0;
}

void LogWriter_stop(void)
{
    boost::mutex::scoped_lock lock(m_mutex);
    m_stopped.store(true, std::memory_order_release);
}

bool LogWriter_running(void)
{
    return isRunning();
}

void LogWriter_trace(const char* message, const char* source, const char* module)
{
    static const LevelCall call{&Level::getTrace, &Logger::isTraceEnabled, 6,
                                "void LogWriter_trace(const char *, const char *, const char *)", 206};
    writeLeveled(call, message, source, module);
}

void LogWriter_debug(const char* message, const char* source, const char* module)
{
    static const LevelCall call{&Level::getDebug, &Logger::isDebugEnabled, 5,
                                "void LogWriter_debug(const char *, const char *, const char *)", 225};
    writeLeveled(call, message, source, module);
}

void LogWriter_info(const char* message, const char* source, const char* module)
{
    static const LevelCall call{&Level::getInfo, &Logger::isInfoEnabled, 4,
                                "void LogWriter_info(const char *, const char *, const char *)", 245};
    writeLeveled(call, message, source, module);
}

void LogWriter_warn(const char* message, const char* source, const char* module)
{
    static const LevelCall call{&Level::getWarn, &Logger::isWarnEnabled, 3,
                                "void LogWriter_warn(const char *, const char *, const char *)", 265};
    writeLeveled(call, message, source, module);
}

void LogWriter_error(const char* message, const char* source, const char* module)
{
    static const LevelCall call{&Level::getError, &Logger::isErrorEnabled, 2,
                                "void LogWriter_error(const char *, const char *, const char *)", 284};
    writeLeveled(call, message, source, module);
}

void LogWriter_fatal(const char* message, const char* source, const char* module)
{
    static const LevelCall call{&Level::getFatal, &Logger::isFatalEnabled, 1,
                                "void LogWriter_fatal(const char *, const char *, const char *)", 303};
    writeLeveled(call, message, source, module);
}

void LogWriter_logassert(bool condition, const char* message, const char* source, const char* /*module*/)
{
    boost::mutex::scoped_lock lock(m_mutex);
    Logger* logger = m_logger.load(std::memory_order_relaxed);
    if (m_stopped.load(std::memory_order_relaxed) || logger == nullptr || condition)
        return;
    try {
        const qnl::logging::Utf8Scope utf8;
        if (logger->isErrorEnabled()) {
            static const char* const kFunction =
                "void LogWriter_logassert(bool, const char *, const char *, const char *)";
            logger->forcedLogLS(Level::getError(), formatMessage(message, source),
                                LocationInfo(kSourceFile, kShortSourceFile, kFunction, 319));
        }
    } catch (...) {
    }
}

void LogWriter_setLogLevel(LogLevel level)
{
    boost::mutex::scoped_lock lock(m_mutex);
    Logger* logger = m_logger.load(std::memory_order_relaxed);
    if (m_stopped.load(std::memory_order_relaxed) || logger == nullptr)
        return;
    static LevelPtr (*const kLevels[])() = {
        &Level::getOff,  &Level::getFatal, &Level::getError, &Level::getWarn,
        &Level::getInfo, &Level::getDebug, &Level::getTrace, &Level::getAll,
    };
    const int number = static_cast<int>(level);
    if (static_cast<unsigned>(number) <= 7)
        logger->setLevel(kLevels[number]());
    if (number == 0)
        return;
    static const char* const kFunction = "void LogWriter_setLogLevel(LogLevel)";
    const qnl::logging::Utf8Scope utf8;
    logger->forcedLogLS(Level::getInfo(),
                        "LogWriter_setLogLevel - Log level set to: " + std::to_string(number),
                        LocationInfo(kSourceFile, kShortSourceFile, kFunction, 364));
}

LogLevel LogWriter_getLogLevel(void)
{
    boost::mutex::scoped_lock lock(m_mutex);
    Logger* logger = m_logger.load(std::memory_order_relaxed);
    if (m_stopped.load(std::memory_order_relaxed) || logger == nullptr)
        return LogLevel_Unknown;
    const LevelPtr& own = logger->getLevel();
    if (!own)
        return LogLevel_Unknown;
    switch (own->toInt()) {
    case Level::OFF_INT: return LogLevel_Off;
    case Level::FATAL_INT: return LogLevel_Fatal;
    case Level::ERROR_INT: return LogLevel_Error;
    case Level::WARN_INT: return LogLevel_Warn;
    case Level::INFO_INT: return LogLevel_Info;
    case Level::DEBUG_INT: return LogLevel_Debug;
    case Level::TRACE_INT: return LogLevel_Trace;
    case Level::ALL_INT: return LogLevel_All;
    default: return LogLevel_Unknown;
    }
}

} // extern "C"
