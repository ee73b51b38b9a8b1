#pragma once

// Variables that the logging configuration seeds name: one that refers to itself, two that
// refer to each other, a chain that doubles at every step, a chain of a hundred, and a class
// name that is no appender's.

#include <cstdlib>
#include <string>

namespace qnl::fuzz {

struct LogConfigVariables {
    LogConfigVariables()
    {
        ::setenv("QNL_FUZZ_LOOP", "${QNL_FUZZ_LOOP}", 1);
        ::setenv("QNL_FUZZ_PING", "x${QNL_FUZZ_PONG}", 1);
        ::setenv("QNL_FUZZ_PONG", "y${QNL_FUZZ_PING}", 1);
        for (int i = 0; i < 40; ++i) {
            const std::string next = "${QNL_FUZZ_E" + std::to_string(i + 1) + "}";
            ::setenv(("QNL_FUZZ_E" + std::to_string(i)).c_str(), (next + next).c_str(), 1);
        }
        for (int i = 0; i < 100; ++i)
            ::setenv(("QNL_FUZZ_C" + std::to_string(i)).c_str(), ("${QNL_FUZZ_C" + std::to_string(i + 1) + "}").c_str(), 1);
        ::setenv("QNL_FUZZ_CLASS", "org.apache.log4j.varia.DenyAllFilter", 1);
    }
};

} // namespace qnl::fuzz
