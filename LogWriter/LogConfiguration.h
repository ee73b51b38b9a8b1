#pragma once

// Reading and vetting a log4cxx XML configuration before log4cxx sees it. log4cxx 1.0's
// DOM configurator dies on some documents (a non-appender class declared as an appender, a
// level class that is no level class, appender references that form a cycle, variables
// whose values name each other, many elements before an unresolved reference) and takes
// quadratic time on others. A document that could do that is refused as a whole; one that
// passes is handed to log4cxx as the very bytes that were vetted.
//
// Not exported. Call with the calling thread's UTF-8 scope active (variable values are
// read through log4cxx, which decodes them through the C locale).

#include <log4cxx/appender.h>

#include <cstddef>
#include <set>
#include <string>

namespace qnl::logging {

struct ConfigurationLimits {
    static constexpr std::size_t kDocumentBytes = 256 * 1024;
    // log4cxx looks an appender up by a recursion one level deep per element before it.
    static constexpr std::size_t kElements = 400;
    static constexpr std::size_t kDepth = 32;
    static constexpr std::size_t kAttributesPerElement = 32;
    static constexpr std::size_t kNamespaceDeclarations = 16;
    // Any attribute value, as written and once its variables are filled in.
    static constexpr std::size_t kValueBytes = 8 * 1024;
    static constexpr std::size_t kVariableNesting = 8;
    static constexpr std::size_t kVariableReferences = 4096;
};

struct LogConfiguration {
    enum class Status {
        Vetted,     // document holds the bytes to apply
        Refused,    // exists but must not be applied; problem says why
        Missing,    // nothing at the path
        NotRegular, // a folder, FIFO or device at the path
    };
    Status status = Status::Missing;
    std::string problem;
    std::string document;
    // Names of the appenders that every declaration of the document gives the size-based
    // class name "org.apache.log4j.RollingFileAppender".
    std::set<std::string> sizeRollingAppenders;
};

// Vets a document held in memory.
LogConfiguration vetConfiguration(std::string document);

// Reads the file at path (never blocking on what stands there) and vets it.
LogConfiguration loadConfiguration(const std::string& path);

// Applies a vetted configuration to log4cxx's hierarchy through a private copy of its bytes;
// a refused one is reported through log4cxx's internal log instead, and nothing is applied.
void applyConfiguration(const std::string& path, const LogConfiguration& configuration);

// True when the appender may have its file moved: a size-based rolling file appender.
// log4cxx 1.0 builds one class for both "org.apache.log4j.RollingFileAppender" and the
// policy-based "org.apache.log4j.rolling.RollingFileAppender", so an appender of exactly that
// class qualifies only when the document declared it with the size-based name; a class
// derived from it qualifies as it is.
bool isSizeRolling(const log4cxx::AppenderPtr& appender, const LogConfiguration& configuration);

} // namespace qnl::logging
