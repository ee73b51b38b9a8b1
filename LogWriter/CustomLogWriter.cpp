#include "CustomLogWriter.h"
#include "CustomLogWriterInternal.h"

#include "Converter.h"
#include "LogWriterInternal.h"
#include "PathUtils.h"
#include "QnlInitOrder.h"
#include "RunState.h"
#include "SystemInfo.h"

#include <log4cxx/logger.h>
#include <log4cxx/mdc.h>

#include <boost/filesystem/operations.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace fs = boost::filesystem;
using log4cxx::Level;
using log4cxx::Logger;
using log4cxx::MDC;

namespace {

// Built after the log writer's own statics (see QnlExport.h).
boost::mutex m_mutex QNL_INIT_ORDER(QNL_INIT_CUSTOMLOGGER);

// m_logger and m_stopped; InitCustomLogger and CustomLogWriter_running read them without
// the lock. The logger belongs to log4cxx's hierarchy, which keeps it for the life of the
// process.
qnl::logging::RunState m_state{m_mutex};
// Users; changed outside the mutex.
std::atomic<uint32_t> refcount{0};

constexpr const char* kDefaultConfigFile = "VarnickDFU.log4cxx";
constexpr const char* kFileBaseSuffix = "_VarnickDFU";
constexpr const char* kConfiguredLogger = "Quenlar_Custom_Logger";
constexpr const char* kXmlAppender = "RollingFileAppenderXml";
constexpr const char* kSourceFile = __FILE__;
constexpr const char* kShortSourceFile = "CustomLogWriter.cpp";
constexpr const char* kInfoFunction =
    "void CustomLogWriter_info(const char *, const char *, const char *, const char *, const char *, const char *)";
constexpr int kInfoLine = 106;

// Put in this order...
const char* const kPutOrder[] = {"Timestamp", "Device", "FW Version", "Status", "Error", "Exit Code"};
// ... and removed in this one (indices into kPutOrder).
const int kRemoveOrder[] = {1, 2, 3, 4, 5, 0};

// Takes the record's keys out of the thread's context however the record ends, so that no
// field of a failed record is carried into the thread's later lines of any logger.
class RecordContext {
public:
    RecordContext() = default;
    RecordContext(const RecordContext&) = delete;
    RecordContext& operator=(const RecordContext&) = delete;
    ~RecordContext()
    {
        try {
            removeAll();
        } catch (...) {
        }
    }

    // Values are UTF-8 and LogString is UTF-8 here: handed over as they are, so that
    // non-ASCII device names do not go through the C locale.
    void put(int index, const std::string& value)
    {
        MDC::putLS(kPutOrder[index], value);
        m_put |= 1u << index;
    }

    void removeAll()
    {
        for (const int index : kRemoveOrder) {
            if ((m_put & (1u << index)) == 0)
                continue;
            m_put &= ~(1u << index);
            log4cxx::LogString previous;
            MDC::remove(kPutOrder[index], previous);
        }
    }

private:
    unsigned m_put = 0;
};

// The configuration to apply: the caller's, else the default file in the common
// application-data directory. Empty when that directory cannot be told.
std::string chooseConfiguration(const char* configFile)
{
    if (configFile != nullptr && *configFile != '\0')
        return configFile;
    std::string directory;
    if (Quenlar::PathUtils::getCommonAppDataDirectory(directory) != 0)
        return std::string();
    if (fs::is_directory(fs::status(directory)))
        return (fs::path(directory) / kDefaultConfigFile).string();
    return directory;
}

} // namespace

extern "C" {

void InitCustomLogger(const char* configFile, const char* logFolder, const char* prefix,
                      const char* loggerName)
{
    // Without a folder or a prefix there is nothing to start: refused before the user is
    // counted, never an exception out of this C function.
    if (logFolder == nullptr || prefix == nullptr)
        return;
    refcount.fetch_add(1, std::memory_order_acq_rel);
    if (m_state.isRunning())
        return;
    const std::string configuration = chooseConfiguration(configFile);
    const std::string fileBase = std::string(prefix) + kFileBaseSuffix;
    CustomLogWriter_init(configuration.c_str(), logFolder, fileBase.c_str(), loggerName);
}

void StopCustomLogger(void)
{
    // Never below 0, and exactly one caller sees the count reach 0.
    uint32_t users = refcount.load(std::memory_order_acquire);
    do {
        if (users == 0)
            return;
    } while (!refcount.compare_exchange_weak(users, users - 1, std::memory_order_acq_rel,
                                             std::memory_order_acquire));
    if (users == 1)
        m_state.stop();
}

int CustomLogWriter_init(const char* configFile, const char* logFolder, const char* fileBase,
                         const char* loggerName)
{
    return m_state.start([&]() -> Logger* {
        {
            const qnl::logging::Utf8Scope utf8;
            const std::optional<qnl::logging::LogConfiguration> configuration =
                qnl::logging::configureFromFile(configFile, logFolder);
            if (configuration) {
                const log4cxx::LoggerPtr configured = Logger::getLogger(kConfiguredLogger);
                qnl::logging::repointRollingFile(logFolder, std::string(fileBase) + ".xml",
                                                 configured->getAppender(kXmlAppender), *configuration);
            }
        }
        // Configured or not, the logger is set: log4cxx makes one of a name it does not know.
        return Logger::getLogger(loggerName != nullptr ? loggerName : kConfiguredLogger).get();
    });
}

void CustomLogWriter_stop(void)
{
    m_state.stop();
}

bool CustomLogWriter_running(void)
{
    return m_state.isRunning();
}

void CustomLogWriter_info(const char* message, const char* device, const char* firmwareVersion,
                          const char* status, const char* error, const char* exitCode)
{
    boost::mutex::scoped_lock lock(m_mutex);
    Logger* logger = m_state.runningLogger();
    if (logger == nullptr)
        return;
    try {
        const qnl::logging::Utf8Scope utf8;
        RecordContext context;
        context.put(0, Converter::ConvertToString(Quenlar::SystemInfo::getDateTime()));
        const char* const fields[] = {device, firmwareVersion, status, error, exitCode};
        for (int i = 0; i < 5; ++i)
            context.put(i + 1, fields[i]);
        if (logger->isInfoEnabled()) {
            logger->forcedLogLS(Level::getInfo(), message != nullptr ? message : "null",
                                log4cxx::spi::LocationInfo(kSourceFile, kShortSourceFile,
                                                           kInfoFunction, kInfoLine));
        }
        context.removeAll();
    } catch (...) {
        // A failing record must never take its caller down.
    }
}

} // extern "C"
