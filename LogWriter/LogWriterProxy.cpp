/*
 * Forwards a message to the level function matching its run-time level, which does the locking and
 * the running check itself.
 */
#include "LogWriter.h"

extern "C" void LogWriter_Proxy(LogLevel level, const char* message, const char* source,
                                const char* module)
{
    switch (level) {
    case LogLevel_Fatal: LogWriter_fatal(message, source, module); break;
    case LogLevel_Error: LogWriter_error(message, source, module); break;
    case LogLevel_Warn: LogWriter_warn(message, source, module); break;
    case LogLevel_Info: LogWriter_info(message, source, module); break;
    case LogLevel_Debug: LogWriter_debug(message, source, module); break;
    case LogLevel_Trace:
    case LogLevel_All: LogWriter_trace(message, source, module); break;
    // LogLevel_Off and LogLevel_Unknown land here: nothing is written and no lock is taken.
    default: break;
    }
}
