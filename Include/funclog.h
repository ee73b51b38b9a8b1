#pragma once

// Function entry/exit tracer. Declare it first in a function body:
//
//     void f() { funclog trace(__PRETTY_FUNCTION__); ... }
//
// It logs "entry" when built and "exit " (or "exit on exception" while an exception
// propagates) when the scope ends, at DEBUG through LogWriter_debug with "<>" as module.
// The signature text is not copied: pass text that outlives the object.

#include "LogWriter.h"

#include <cstdio>
#include <exception>

class funclog {
public:
    explicit funclog(const char* signature) : m_signature(signature)
    {
        LogWriter_debug("entry", m_signature, "<>");
    }

    ~funclog()
    {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "exit %s",
                      std::uncaught_exceptions() > 0 ? "on exception" : "");
        LogWriter_debug(buffer, m_signature, "<>");
    }

    funclog(const funclog&) = delete;
    funclog& operator=(const funclog&) = delete;

private:
    const char* m_signature;
};
