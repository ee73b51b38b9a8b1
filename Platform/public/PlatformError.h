#pragma once

// An error value handed out through an error out-parameter: a domain text, a code and a
// table of further information. Functions that take `std::optional<PlatformError>* error`
// treat a null pointer as "not asked" and store a value there only on failure, leaving it
// untouched on success; callers reset it to std::nullopt before the call.
//
// Header-only value type; distinct values may be used from any thread.

#include <map>
#include <string>

namespace qnl::platform {

struct PlatformError {
    // Domain of the errors of system calls; the code is then the errno value.
    static constexpr const char* posixDomain = "POSIX";
    // Keys of userInfo filled by the platform layer.
    static constexpr const char* pathKey = "path";
    static constexpr const char* descriptionKey = "description";

    std::string domain;
    long code = 0;
    std::map<std::string, std::string> userInfo;
};

} // namespace qnl::platform
