#pragma once

// The firmware-update logger's own start, stop and state, under the exported functions of
// CustomLogWriter.h. Not exported.

extern "C" {

// Starts the logger once: 0 when this call set it, -1 when a previous call did (whether or
// not it was stopped since). loggerName may be null.
int CustomLogWriter_init(const char* configFile, const char* logFolder, const char* fileBase,
                         const char* loggerName);
void CustomLogWriter_stop(void);
// True once started and until stopped. Lock-free.
bool CustomLogWriter_running(void);

} // extern "C"
