// Cost of a log-writer line against log4cxx writing the same kind of line itself, into
// identical rolling file appenders, in one run.
//
//   LogWriterInfoMain        LogWriter_info to the main log only (module "<>")
//   LogWriterInfoModule      LogWriter_info to the main log and a module log
//   Log4cxxForcedLog         logger->forcedLog(INFO, std::string, location) of a line of the same length
//   Log4cxxForcedLogLS       logger->forcedLogLS(...) (UTF-8 text, no locale decoding)
//   LogWriterRejected        a line no log admits (main level WARN, module "<>")
//   LogWriterStopped         a call on a stopped writer (run last)

#include "LogWriter.h"

#include <benchmark/benchmark.h>

#include <log4cxx/logger.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string g_folder;

std::string appender(const std::string& name, const std::string& file)
{
    return "<appender name=\"" + name + "\" class=\"org.apache.log4j.RollingFileAppender\">"
           "<param name=\"File\" value=\"" + file + "\"/><param name=\"Encoding\" value=\"UTF-8\"/>"
           "<param name=\"MaxFileSize\" value=\"20MB\"/><param name=\"MaxBackupIndex\" value=\"1\"/>"
           "<layout class=\"org.apache.log4j.PatternLayout\">"
           "<param name=\"ConversionPattern\" value=\"%d{yyyy-MM-dd HH:mm:ss,SSS} [%t] %-5p %m%n\"/></layout></appender>";
}

void setUp()
{
    char pattern[] = "/tmp/qnl-bench-XXXXXX";
    g_folder = mkdtemp(pattern);
    // The main logger and the direct logger each own one identical appender and do not pass
    // lines on to the root, so the console appender of the basic configuration stays out.
    const std::string config =
        "<?xml version=\"1.0\"?><log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">" +
        appender("RollingFileAppender", g_folder + "/placeholder.log") +
        appender("DirectAppender", g_folder + "/direct.log") +
        appender("UnitkeeperAppender", g_folder + "/placeholder-unit.log") +
        "<logger name=\"bench.main\" additivity=\"false\"><appender-ref ref=\"RollingFileAppender\"/></logger>"
        "<logger name=\"bench.direct\" additivity=\"false\"><level value=\"info\"/><appender-ref ref=\"DirectAppender\"/></logger>"
        "<logger name=\"UnitkeeperLogger\" additivity=\"false\"><appender-ref ref=\"UnitkeeperAppender\"/></logger>"
        "<root><level value=\"info\"/><appender-ref ref=\"RollingFileAppender\"/></root></log4j:configuration>";
    std::ofstream(g_folder + "/config.xml") << config;
    if (LogWriter_init((g_folder + "/config.xml").c_str(), g_folder.c_str(), "Bench", "bench.main") != 0)
        std::abort();
    LogWriter_setLogLevel(LogLevel_Info);
}

const char* const kMessage = "Device 0x0B0E:0x245D connected on port 3, firmware 1.4.22";
const char* const kSource = "void DeviceMonitor::onArrival(const Device &)";

void LogWriterInfoMain(benchmark::State& state)
{
    for (auto _ : state)
        LogWriter_info(kMessage, kSource, "<>");
}

void LogWriterInfoModule(benchmark::State& state)
{
    for (auto _ : state)
        LogWriter_info(kMessage, kSource, "Unitkeeper");
}

// The same text a log-writer line carries, so both write the same number of bytes.
std::string directLine()
{
    return std::string("RefId:[6f1c2a9e-3b7d-4e0f-9a51-2c8d7e6b4f13] ") + kSource + " - " + kMessage;
}

void Log4cxxForcedLog(benchmark::State& state)
{
    const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("bench.direct");
    const std::string line = directLine();
    for (auto _ : state)
        logger->forcedLog(log4cxx::Level::getInfo(), line, LOG4CXX_LOCATION);
}

void Log4cxxForcedLogLS(benchmark::State& state)
{
    const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("bench.direct");
    const log4cxx::LogString line = directLine();
    for (auto _ : state)
        logger->forcedLogLS(log4cxx::Level::getInfo(), line, LOG4CXX_LOCATION);
}

void LogWriterRejected(benchmark::State& state)
{
    LogWriter_setLogLevel(LogLevel_Warn);
    for (auto _ : state)
        LogWriter_info(kMessage, kSource, "<>");
    LogWriter_setLogLevel(LogLevel_Info);
}

void LogWriterStopped(benchmark::State& state)
{
    LogWriter_stop();
    for (auto _ : state)
        LogWriter_info(kMessage, kSource, "Unitkeeper");
}

} // namespace

BENCHMARK(LogWriterInfoMain);
BENCHMARK(Log4cxxForcedLog);
BENCHMARK(Log4cxxForcedLogLS);
BENCHMARK(LogWriterInfoModule);
BENCHMARK(LogWriterRejected);
BENCHMARK(LogWriterStopped);

int main(int argc, char** argv)
{
    setUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    boost::system::error_code ec;
    boost::filesystem::remove_all(g_folder, ec);
    return 0;
}
