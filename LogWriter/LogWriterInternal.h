#pragma once

// Pieces of the logging subsystem shared between its files; not exported.

#include "LogConfiguration.h"

#include <log4cxx/appender.h>

#include <locale.h>

#include <optional>
#include <string>

namespace qnl::logging {

// log4cxx turns its internal UTF-8 text into file names (and, for appenders without an
// Encoding, into file contents) through the calling thread's C locale, which in a host that
// never called setlocale maps every non-ASCII character to "?". While this scope lives, the
// calling thread alone uses a UTF-8 locale; the process's locale is never touched.
class Utf8Scope {
public:
    Utf8Scope();
    ~Utf8Scope();
    Utf8Scope(const Utf8Scope&) = delete;
    Utf8Scope& operator=(const Utf8Scope&) = delete;

private:
    locale_t m_previous;
};

// True when anything exists at the folder's path (any kind of entry), else when it could be
// created with its missing parents. Never throws.
bool ensureLogFolder(const char* folder);

// The configuring part of a start: gets the log folder ready (ensureLogFolder), then, when it
// is present and a regular file stands at configFile, reads, vets and applies that file once.
// Answers the configuration applied (a refused one is reported, not applied), or nothing when
// the folder is missing or configFile is no regular file. Throws
// boost::filesystem::filesystem_error when configFile cannot be examined. Call under a
// Utf8Scope.
std::optional<LogConfiguration> configureFromFile(const char* configFile, const char* logFolder);

// Points a size-based rolling file appender (see isSizeRolling) at folder/fileName, so that
// it writes there and names its roll-over backups after the new file. Any other appender (or
// null) is left alone.
void repointRollingFile(const std::string& folder, const std::string& fileName,
                        const log4cxx::AppenderPtr& appender, const LogConfiguration& configuration);

} // namespace qnl::logging

// Routes one line to the logger of the named sibling component; answers false for "<>",
// unknown modules and level numbers outside 0..7. Caller holds the log writer's mutex.
bool LogWriter_AttemptLogForModule(const char* message, const char* prefix, const char* module,
                                   int level);
