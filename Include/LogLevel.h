#pragma once

// Level numbers of the logging API, one to one with log4cxx's levels.
enum LogLevel {
    LogLevel_Off = 0,
    LogLevel_Fatal = 1,
    LogLevel_Error = 2,
    LogLevel_Warn = 3,
    LogLevel_Info = 4,
    LogLevel_Debug = 5,
    LogLevel_Trace = 6,
    LogLevel_All = 7,
    LogLevel_Unknown = 8 // answer of the level query when the level cannot be told
};

// Form of a log callback: level, message, source, module.
typedef void (*LogWriterCallback)(LogLevel level, const char* message, const char* source,
                                  const char* module);
