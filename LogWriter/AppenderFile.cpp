#include "LogWriterInternal.h"

#include "cpp/JoinedPath.h"

#include <log4cxx/helpers/pool.h>
#include <log4cxx/rolling/rollingfileappender.h>

#include <boost/filesystem/operations.hpp>

namespace qnl::logging {
namespace {

locale_t utf8Locale()
{
    // Built once and kept for the life of the process; a null answer (no UTF-8 locale at
    // all) leaves the thread's locale as it is.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

Utf8Scope::Utf8Scope()
    : m_previous(utf8Locale() ? uselocale(utf8Locale()) : static_cast<locale_t>(nullptr))
{
}

Utf8Scope::~Utf8Scope()
{
    if (m_previous)
        uselocale(m_previous);
}

bool ensureLogFolder(const char* folder)
{
    boost::system::error_code ec;
    if (boost::filesystem::exists(boost::filesystem::status(folder, ec)))
        return true;
    ec.clear();
    boost::filesystem::create_directories(folder, ec);
    return !ec;
}

std::optional<LogConfiguration> configureFromFile(const char* configFile, const char* logFolder)
{
    const bool folderPresent = ensureLogFolder(logFolder);
    const bool configIsFile = boost::filesystem::is_regular_file(boost::filesystem::status(configFile));
    if (!folderPresent || !configIsFile)
        return std::nullopt;
    // Read once, whatever stands at the path by now; log4cxx gets a private copy of the bytes
    // that were vetted, never the path itself. What no longer is a regular file by now counts
    // as no configuration file.
    LogConfiguration configuration = loadConfiguration(configFile);
    if (configuration.status == LogConfiguration::Status::Missing ||
        configuration.status == LogConfiguration::Status::NotRegular)
        return std::nullopt;
    applyConfiguration(configFile, configuration);
    return configuration;
}

void repointRollingFile(const std::string& folder, const std::string& fileName,
                        const log4cxx::AppenderPtr& appender, const LogConfiguration& configuration)
{
    if (!isSizeRolling(appender, configuration))
        return;
    auto rolling = log4cxx::cast<log4cxx::rolling::RollingFileAppender>(appender);
    // LogString is UTF-8 in this log4cxx build, so the path is handed over as it is:
    // decoding through the C locale would turn non-ASCII folder names into "?".
    const log4cxx::LogString path = qnl::joinedPath(folder, fileName);
    // Setting the file alone keeps the backups on the configured name; dropping the
    // rolling policy and restoring the backup count rebuilds the numbering from the new
    // file, so that roll-over renames path to path.1, path.2 ...
    const int maxBackupIndex = rolling->getMaxBackupIndex();
    rolling->setFile(path);
    rolling->setRollingPolicy(nullptr);
    rolling->setMaxBackupIndex(maxBackupIndex);
    log4cxx::helpers::Pool pool;
    rolling->activateOptions(pool);
}

} // namespace qnl::logging
