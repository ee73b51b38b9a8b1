#pragma once

// Reading and vetting a log4cxx XML configuration before log4cxx sees it. log4cxx 1.0's
// DOM configurator dies on some documents (a non-appender class declared as an appender, a
// level class that is no level class, appender references that form a cycle, variables
// whose values name each other, an unknown logger factory before a logger, lookups that
// recurse deeper than the thread's stack). A document that could do that is refused as a
// whole; every other one is handed to log4cxx as the bytes that were vetted, less comments.
//
// Not exported. Call with the calling thread's UTF-8 scope active (variable values are
// read through log4cxx, which decodes them through the C locale).

#include <log4cxx/appender.h>
#include <log4cxx/spi/loggerrepository.h>

#include <cstddef>
#include <set>
#include <string>

namespace qnl::logging {

// What log4cxx 1.0's configurator needs, measured by running it on generated documents on
// threads of chosen stack sizes. A lookup of an appender by name that is not built yet walks
// the element tree by a recursion one level deeper per element it passes (each child and
// each later sibling): 272 bytes a level; an appender built inside the lookup of another
// (an appender-ref of an AsyncAppender, an error handler's backup) adds some 900 bytes before
// its own walk; each variable inside a variable's value one more recursion of 304 bytes; the
// rest of a start under 20 KiB. The figures here hold a margin over those.
struct ConfigurationLimits {
    static constexpr std::size_t kStackPerLookupLevel = 288;
    static constexpr std::size_t kStackPerNestedAppender = 1536;
    static constexpr std::size_t kStackPerVariableLevel = 320;
    static constexpr std::size_t kStackBase = 64 * 1024;
    // Taken to be left where the calling frame lies outside its thread's stack (a fiber's
    // own stack, say): small documents then still apply.
    static constexpr std::size_t kUnknownStack = 256 * 1024;
    // Filling in variables: log4cxx took 3.5 s for 1 MiB of text put into one value by a
    // doubling chain of variables, 72 s for 16 MiB, and such a chain grows without end.
    static constexpr std::size_t kFilledInBytesPerValue = 1024 * 1024;
    static constexpr std::size_t kReplacementsPerValue = 1024 * 1024;
    static constexpr std::size_t kFilledInBytesPerDocument = 256 * 1024 * 1024;
    // What is read of a file at all: the library's own memory, not a rule of log4cxx's.
    static constexpr std::size_t kReadBytes = std::size_t(1) << 30;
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
    // What log4cxx is given: the bytes vetted, without their comments and processing
    // instructions (log4cxx builds nothing from them, and takes time quadratic in the length
    // of each one: 1.5 s for a 1 MiB comment, 45 s for 4 MiB). A document that is not
    // well-formed is kept as it is, for log4cxx to report.
    std::string document;
    // Names of the appenders that every declaration of the document gives the size-based
    // class name "org.apache.log4j.RollingFileAppender".
    std::set<std::string> sizeRollingAppenders;
};

// Which reader tells the vetting what the document holds. Plainest first: the plainest
// documents are read by the vetting's own small reader and the rest by expat; ExpatOnly is
// for tests and fuzzing, which hold the two readings to one answer.
enum class DocumentReader { PlainestFirst, ExpatOnly };

// Vets a document held in memory for a configurator that may use stackBytes of stack.
LogConfiguration vetConfiguration(std::string document, std::size_t stackBytes,
                                  DocumentReader reader = DocumentReader::PlainestFirst);

// Stack left to the calling thread below its current frame (kUnknownStack when the frame is
// not on the thread's own stack).
std::size_t stackLeft();

// Reads the file at path (never blocking on what stands there) and vets it for the stack left
// to the calling thread.
LogConfiguration loadConfiguration(const std::string& path);

// Applies a vetted configuration to log4cxx's hierarchy (or the repository given) through a
// private copy of its bytes; a refused one is reported through log4cxx's internal log
// instead, and nothing is applied.
void applyConfiguration(const std::string& path, const LogConfiguration& configuration,
                        const log4cxx::spi::LoggerRepositoryPtr& repository = nullptr);

// True when the appender may have its file moved: a size-based rolling file appender.
// log4cxx 1.0 builds one class for both "org.apache.log4j.RollingFileAppender" and the
// policy-based "org.apache.log4j.rolling.RollingFileAppender", so an appender of exactly that
// class qualifies only when the document declared it with the size-based name; a class
// derived from it qualifies as it is.
bool isSizeRolling(const log4cxx::AppenderPtr& appender, const LogConfiguration& configuration);

} // namespace qnl::logging
