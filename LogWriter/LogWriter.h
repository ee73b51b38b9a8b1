#pragma once

// The log writer: one process-wide logging service over log4cxx.
//
// A host starts it once with LogWriter_init; from then on any thread may call the level
// functions, which tag every line with a fresh reference id ("RefId:[uuid] source - message")
// and copy it to the log of the sibling component named by `module` ("QNLSkyrelay",
// "Unitkeeper", "Flashkeeper", "Tallykeeper"; "<>" or any other text: main log only).
// LogWriter_stop ends logging for the rest of the process: a stopped writer never restarts.
//
// Thread-safe: every call but LogWriter_running is serialised under one mutex.

#include "LogLevel.h"
#include "QnlExport.h"

extern "C" {

// Starts the writer from a log4j-style XML configuration. The root appenders
// "RollingFileAppender" and "RollingFileAppenderXml" are pointed at
// logFolder/fileBase.log and logFolder/fileBase.xml, and each module appender at its
// module's file in logFolder. loggerName may be null (a default name is used).
// Returns 0 when this call started the writer, -1 otherwise (already started once,
// log folder not creatable, configuration file missing or not a regular file).
// Throws boost::filesystem::filesystem_error when the configuration path cannot be examined.
QNL_EXPORT int LogWriter_init(const char* configFile, const char* logFolder, const char* fileBase,
                              const char* loggerName);
QNL_EXPORT void LogWriter_stop(void);
// True once started and until stopped. Lock-free.
QNL_EXPORT bool LogWriter_running(void);

QNL_EXPORT void LogWriter_trace(const char* message, const char* source, const char* module);
QNL_EXPORT void LogWriter_debug(const char* message, const char* source, const char* module);
QNL_EXPORT void LogWriter_info(const char* message, const char* source, const char* module);
QNL_EXPORT void LogWriter_warn(const char* message, const char* source, const char* module);
QNL_EXPORT void LogWriter_error(const char* message, const char* source, const char* module);
QNL_EXPORT void LogWriter_fatal(const char* message, const char* source, const char* module);

// When condition is false, writes "source - message" at ERROR to the main log (no
// reference id, no module routing). The module text is not read.
QNL_EXPORT void LogWriter_logassert(bool condition, const char* message, const char* source,
                                    const char* module);

// Sets the main logger's own level (0..7; other numbers change nothing) and writes an INFO
// confirmation "LogWriter_setLogLevel - Log level set to: N" unless the level is 0.
// log4cxx errors reach the caller.
QNL_EXPORT void LogWriter_setLogLevel(LogLevel level);
// The main logger's own level as a LogLevel; LogLevel_Unknown when it has none or the
// writer does not run.
QNL_EXPORT LogLevel LogWriter_getLogLevel(void);

// A LogWriterCallback that dispatches on the level number (1 fatal ... 6 and 7 trace;
// any other number is ignored).
QNL_EXPORT void LogWriter_Proxy(LogLevel level, const char* message, const char* source,
                                const char* module);
// Accepts a callback and keeps nothing: on this platform the library logs directly.
QNL_EXPORT int LogWriterStub_Init(LogWriterCallback callback);

} // extern "C"
