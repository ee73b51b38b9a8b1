#pragma once

// The firmware-update logger: records of firmware updates, kept apart from the log
// writer's lines.
//
// A record is one info-level message carrying six context fields ("Timestamp", "Device",
// "FW Version", "Status", "Error", "Exit Code") in log4cxx's mapped diagnostic context, so
// that the configuration's layouts decide how they appear. The logger is shared by
// reference count: each user calls InitCustomLogger once and StopCustomLogger once; the
// first start configures it, the last stop ends it for the rest of the process (it never
// runs again).
//
// Thread-safe. Its start, records and stop run under a mutex of its own, which is never
// held together with the log writer's.

#include "QnlExport.h"

extern "C" {

// Adds a user and, unless the logger runs, starts it: applies the XML configuration
// (null or empty: "VarnickDFU.log4cxx" in the common application-data directory) and
// points the "RollingFileAppenderXml" appender of "Quenlar_Custom_Logger" at
// logFolder/<prefix>_VarnickDFU.xml. Records go to the logger named loggerName (null:
// "Quenlar_Custom_Logger").
// A null folder or prefix is refused: nothing is counted or started.
// Throws boost::filesystem::filesystem_error when the configuration path cannot be
// examined; the user stays counted.
QNL_EXPORT void InitCustomLogger(const char* configFile, const char* logFolder, const char* prefix,
                                 const char* loggerName);
// Removes a user; the last one stops the logger. Does nothing with no user counted.
QNL_EXPORT void StopCustomLogger(void);
// Writes one record while the logger runs (a null message is written as "null"). Never
// throws.
QNL_EXPORT void CustomLogWriter_info(const char* message, const char* device,
                                     const char* firmwareVersion, const char* status,
                                     const char* error, const char* exitCode);

} // extern "C"
