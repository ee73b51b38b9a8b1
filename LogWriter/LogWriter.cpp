#include "LogWriter.h"
#include "LogWriterInternal.h"
#include "QnlInitOrder.h"
#include "RunState.h"

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/logger.h>

#include <boost/thread/mutex.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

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

// m_logger and m_stopped; LogWriter_running reads them without the lock.
qnl::logging::RunState m_state{m_mutex};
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

// The configuration tells the size-based rolling appenders apart from the policy-based ones,
// which log4cxx builds as one class.
void setAppenderFilename(const char* folder, const char* fileName, const log4cxx::AppenderPtr& appender,
                         const qnl::logging::LogConfiguration& configuration)
{
    qnl::logging::repointRollingFile(folder, fileName, appender, configuration);
}

// The two hexadecimal digits of every byte value, so that an id is written a byte at a time.
struct HexPairs {
    char pairs[256][2];
    constexpr HexPairs() : pairs()
    {
        constexpr char kHex[] = "0123456789abcdef";
        for (int byte = 0; byte < 256; ++byte) {
            pairs[byte][0] = kHex[byte >> 4];
            pairs[byte][1] = kHex[byte & 0x0F];
        }
    }
};
constexpr HexPairs kHexPairs;

constexpr size_t kRefIdLength = 7 + 36 + 2; // "RefId:[" + uuid + "] "

// Draws a fresh id and writes "RefId:[" + the uuid in its 8-4-4-4-12 form + "] " at out
// (kRefIdLength bytes). Caller holds m_mutex.
void LogWriter_GenerateUUID(char* out)
{
    const boost::uuids::uuid id = generator();
    std::memcpy(out, "RefId:[", 7);
    char* digits = out + 7;
    for (size_t index = 0; index < id.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10)
            *digits++ = '-';
        std::memcpy(digits, kHexPairs.pairs[id.data[index]], 2);
        digits += 2;
    }
    std::memcpy(digits, "] ", 2);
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

// The text of the current call's line: "RefId:[uuid] " + source, completed with
// " - " + message the first time a log admits it, so that the main line and the module line
// of one call share one text. One instance lives under m_mutex and keeps its capacity from
// call to call, so that a line costs no allocation of its own.
class LineText {
public:
    void startWithRefId(const char* source)
    {
        m_complete = false;
        m_text.resize(kRefIdLength);
        LogWriter_GenerateUUID(&m_text[0]);
        m_text.append(source);
    }
    void startWithPrefix(const char* prefix)
    {
        m_complete = false;
        m_text.assign(prefix);
    }
    const std::string& line(const char* message)
    {
        if (!m_complete) {
            m_text.append(" - ", 3).append(message);
            m_complete = true;
        }
        return m_text;
    }
    // A rare long line does not pin its memory for the rest of the process.
    void trim()
    {
        if (m_text.capacity() > kKeptCapacity)
            std::string().swap(m_text);
    }

private:
    static constexpr size_t kKeptCapacity = 16 * 1024;
    std::string m_text;
    bool m_complete = false;
};

LineText m_lineText QNL_INIT_ORDER(QNL_INIT_LOGWRITER);

// Holds m_mutex for one call. A line keeps the lock for a few microseconds. A waiter that
// sleeps in the mutex costs more than the wait: while any thread sleeps there, every release
// makes a futex call and wakes a thread that mostly finds the lock taken again, so that at
// eight threads half of all lines paid for a wake-up. So a waiter spins first (for some
// tens of microseconds, the time of ten to twenty lines), reading m_held and trying the
// mutex only when it looks free; then naps a little and spins again; and only when the
// lock stays busy for milliseconds does it sleep in the mutex. The mutex stays the one lock
// of the writer: whoever spins still enters only through it, so what is done under the lock
// and the order of lines are those of a plain lock.
//
// True while a call holds m_mutex. Alone on its cache line, so that spinning readers share
// nothing with what the owner writes but this flag.
struct alignas(64) HeldFlag {
    std::atomic<bool> value{false};
};
HeldFlag m_held;

class WriterLock {
public:
    // A call that will find the writer stopped or not started (read here without the lock,
    // as a hint only: the call still decides under the lock) holds the mutex for a few
    // instructions, so it waits in the mutex plainly and costs no more than the lock.
    explicit WriterLock(bool mayWrite)
    {
        if (!mayWrite)
            m_mutex.lock();
        else if (!m_mutex.try_lock() && !spinForMutex())
            m_mutex.lock();
    }
    // Called once the call knows, under the lock, that it will do work there; a call that
    // returns at once leaves the flag alone.
    void markBusy()
    {
        m_held.value.store(true, std::memory_order_relaxed);
        m_busy = true;
    }
    ~WriterLock()
    {
        if (m_busy)
            m_held.value.store(false, std::memory_order_relaxed);
        m_mutex.unlock();
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    bool m_busy = false;

    static constexpr int kSpinRounds = 2000; // pauses of some 10 to 140 cycles each
    static constexpr int kNaps = 20;
    static constexpr std::chrono::microseconds kNap{50};

    static bool spinForMutex()
    {
        for (int nap = 0;; ++nap) {
            for (int round = 0; round < kSpinRounds; ++round) {
                relax();
                if (!m_held.value.load(std::memory_order_relaxed) && m_mutex.try_lock())
                    return true;
            }
            if (nap == kNaps)
                return false;
            std::this_thread::sleep_for(kNap);
        }
    }
    static void relax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        __asm__ __volatile__("yield");
#endif
    }
};

// The level functions differ only in these values.
struct LevelCall {
    LevelPtr (*level)();
    bool (Logger::*enabled)() const;
    int moduleLevel;
    const char* function;
    int line;
};

// The calling thread's UTF-8 scope, entered before the first write of a call: a line that no
// log admits does not pay for switching locales.
class Utf8OnWrite {
public:
    void enter()
    {
        if (!m_scope)
            m_scope.emplace();
    }

private:
    std::optional<qnl::logging::Utf8Scope> m_scope;
};

bool routeToModule(LineText& text, Utf8OnWrite& utf8, const char* message, const char* module, int level);

void writeLeveled(const LevelCall& call, const char* message, const char* source, const char* module)
{
    WriterLock lock(m_state.isRunning());
    Logger* logger = m_state.runningLogger();
    if (logger == nullptr)
        return;
    lock.markBusy();
    try {
        Utf8OnWrite utf8;
        m_lineText.startWithRefId(source);
        if ((logger->*call.enabled)()) {
            utf8.enter();
            logger->forcedLogLS(call.level(), m_lineText.line(message),
                                LocationInfo(kSourceFile, kShortSourceFile, call.function, call.line));
        }
        routeToModule(m_lineText, utf8, message, module, call.moduleLevel);
    } catch (...) {
        // A failing log call must never take its caller down.
    }
    m_lineText.trim();
}

bool routeToModule(LineText& text, Utf8OnWrite& utf8, const char* message, const char* module, int level)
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
        utf8.enter();
        logger->forcedLogLS(row.level(), text.line(message),
                            LocationInfo(kSourceFile, kShortSourceFile, kFunction, row.line));
    }
    return true;
}

} // namespace

bool LogWriter_AttemptLogForModule(const char* message, const char* prefix, const char* module,
                                   int level)
{
    LineText text;
    text.startWithPrefix(prefix);
    Utf8OnWrite utf8;
    return routeToModule(text, utf8, message, module, level);
}

extern "C" {

int LogWriter_init(const char* configFile, const char* logFolder, const char* fileBase,
                   const char* loggerName)
{
    // A null text is no path: refused before anything is touched, never an exception out of
    // this C function.
    if (configFile == nullptr || logFolder == nullptr || fileBase == nullptr)
        return -1;
    return m_state.start([&]() -> Logger* {
        const qnl::logging::Utf8Scope utf8;
        log4cxx::BasicConfigurator::configure();

        const std::optional<qnl::logging::LogConfiguration> configuration =
            qnl::logging::configureFromFile(configFile, logFolder);
        if (!configuration)
            return nullptr;

        const log4cxx::LoggerPtr root = Logger::getRootLogger();
        const std::string base(fileBase);
        setAppenderFilename(logFolder, (base + ".log").c_str(), root->getAppender("RollingFileAppender"),
                            *configuration);
        setAppenderFilename(logFolder, (base + ".xml").c_str(),
                            root->getAppender("RollingFileAppenderXml"), *configuration);

        Logger* mainLogger =
            Logger::getLogger(loggerName != nullptr ? loggerName : kDefaultLoggerName).get();

        // Set before the main logger is published, so that a reader that sees the writer
        // started also sees them.
        for (const Module& row : kModules) {
            const log4cxx::LoggerPtr logger = Logger::getLogger(row.configLogger);
            row.logger = logger.get();
            setAppenderFilename(logFolder, (row.name + ".log").c_str(),
                                logger->getAppender(row.configAppender), *configuration);
            logger->setLevel(Level::getAll());
        }
        return mainLogger;
    });
}

void LogWriter_stop(void)
{
    m_state.stop();
}

bool LogWriter_running(void)
{
    return m_state.isRunning();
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
    WriterLock lock(m_state.isRunning());
    Logger* logger = m_state.runningLogger();
    if (logger == nullptr || condition)
        return;
    lock.markBusy();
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
    Logger* logger = m_state.runningLogger();
    if (logger == nullptr)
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
    Logger* logger = m_state.runningLogger();
    if (logger == nullptr)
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
