// Cost of a log-writer line against log4cxx writing the same kind of line itself, into
// identical rolling file appenders, in one run. Each figure is the median of three
// repetitions (unless --benchmark_repetitions says otherwise), interleaved at random; the
// closing table sets each of ours beside its peer from the same run, and names the build.
//
//   LogWriterInfoMain        LogWriter_info to the main log only (module "<>")
//   Log4cxxForcedLog         logger->forcedLog(INFO, std::string, location) of a line of the same length
//   Log4cxxForcedLogLS       logger->forcedLogLS(...) (UTF-8 text, no locale decoding)
//   LogWriterInfoModule      LogWriter_info to the main log and a module log
//   LogWriterThreads         LogWriter_info from 1 and from 8 threads at once (aggregate lines/s)
//   Log4cxxThreads           forcedLog from 1 and from 8 threads, through the writer's own main appender
//   LogWriterRejected        a line no log admits (main level WARN, module "<>")
//   Log4cxxIsDebugEnabled    log4cxx's own level test that rejects a line
//   BareMutexLock            lock and unlock of an uncontended boost::mutex (run last)
//   LogWriterStopped         a call on a stopped writer (run last)

#include "LogWriter.h"

#include "InterleavedArguments.h"

#include <benchmark/benchmark.h>

#include <log4cxx/logger.h>

#include <boost/filesystem.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#ifndef QNL_BUILD_TYPE
#define QNL_BUILD_TYPE "unknown"
#endif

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
    // "bench.raw" writes through the main logger's own appender, for the threaded peer.
    const std::string config =
        "<?xml version=\"1.0\"?><log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">" +
        appender("RollingFileAppender", g_folder + "/placeholder.log") +
        appender("DirectAppender", g_folder + "/direct.log") +
        appender("UnitkeeperAppender", g_folder + "/placeholder-unit.log") +
        "<logger name=\"bench.main\" additivity=\"false\"><appender-ref ref=\"RollingFileAppender\"/></logger>"
        "<logger name=\"bench.direct\" additivity=\"false\"><level value=\"info\"/><appender-ref ref=\"DirectAppender\"/></logger>"
        "<logger name=\"bench.raw\" additivity=\"false\"><level value=\"info\"/><appender-ref ref=\"RollingFileAppender\"/></logger>"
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

void LogWriterThreads(benchmark::State& state)
{
    for (auto _ : state)
        LogWriter_info(kMessage, kSource, "<>");
    state.SetItemsProcessed(state.iterations());
}

void Log4cxxThreads(benchmark::State& state)
{
    const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("bench.raw");
    const std::string line = directLine();
    for (auto _ : state)
        logger->forcedLog(log4cxx::Level::getInfo(), line, LOG4CXX_LOCATION);
    state.SetItemsProcessed(state.iterations());
}

void LogWriterRejected(benchmark::State& state)
{
    LogWriter_setLogLevel(LogLevel_Warn);
    for (auto _ : state)
        LogWriter_info(kMessage, kSource, "<>");
    LogWriter_setLogLevel(LogLevel_Info);
}

void Log4cxxIsDebugEnabled(benchmark::State& state)
{
    const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("bench.direct");
    for (auto _ : state)
        benchmark::DoNotOptimize(logger->isDebugEnabled());
}

void BareMutexLock(benchmark::State& state)
{
    static boost::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}

void LogWriterStopped(benchmark::State& state)
{
    LogWriter_stop();
    for (auto _ : state)
        LogWriter_info(kMessage, kSource, "Unitkeeper");
}

// Keeps the median of every benchmark for the closing table.
class Reporter : public benchmark::ConsoleReporter {
public:
    struct Figure {
        double nanoseconds = 0;
        double itemsPerSecond = 0;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            Figure& figure = m_figures[key(run.run_name.function_name, run.threads)];
            figure.nanoseconds = run.GetAdjustedRealTime();
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end())
                figure.itemsPerSecond = items->second;
        }
    }

    const Figure* find(const char* name, int64_t threads = 1) const
    {
        const auto it = m_figures.find(key(name, threads));
        return it == m_figures.end() ? nullptr : &it->second;
    }

private:
    static std::string key(const std::string& name, int64_t threads)
    {
        return name + "/" + std::to_string(threads);
    }
    std::map<std::string, Figure> m_figures;
};

void printTable(const Reporter& reporter)
{
    std::printf("\nlogwriter_bench, %s build, medians of the repetitions; ours beside the peer of the same run\n",
                QNL_BUILD_TYPE);
    std::printf("%-46s %14s %14s %9s\n", "figure", "ours", "peer", "ratio");
    const auto time = [&](const char* what, const char* ours, const char* peer, double peerFactor) {
        const Reporter::Figure* a = reporter.find(ours);
        const Reporter::Figure* b = reporter.find(peer);
        if (a == nullptr || b == nullptr)
            return;
        const double peerTime = b->nanoseconds * peerFactor;
        std::printf("%-46s %11.1f ns %11.1f ns %9.2f\n", what, a->nanoseconds, peerTime, a->nanoseconds / peerTime);
    };
    const auto scaling = [&](const char* what, const char* ours, const char* peer) {
        const Reporter::Figure* a1 = reporter.find(ours, 1);
        const Reporter::Figure* a8 = reporter.find(ours, 8);
        const Reporter::Figure* b1 = reporter.find(peer, 1);
        const Reporter::Figure* b8 = reporter.find(peer, 8);
        if (a1 == nullptr || a8 == nullptr || b1 == nullptr || b8 == nullptr)
            return;
        std::printf("%-46s %14.2f %14.2f\n", what, a8->itemsPerSecond / a1->itemsPerSecond,
                    b8->itemsPerSecond / b1->itemsPerSecond);
        std::printf("%-46s %12.0fk %12.0fk\n", "  1 thread, lines/s", a1->itemsPerSecond / 1e3, b1->itemsPerSecond / 1e3);
        std::printf("%-46s %12.0fk %12.0fk\n", "  8 threads, aggregate lines/s", a8->itemsPerSecond / 1e3,
                    b8->itemsPerSecond / 1e3);
    };
    time("LogWriter_info vs forcedLog(std::string)", "LogWriterInfoMain", "Log4cxxForcedLog", 1);
    time("main + module line vs two forcedLog", "LogWriterInfoModule", "Log4cxxForcedLog", 2);
    scaling("8 threads / 1 thread, aggregate lines/s", "LogWriterThreads", "Log4cxxThreads");
    time("line no log admits vs isDebugEnabled", "LogWriterRejected", "Log4cxxIsDebugEnabled", 1);
    time("call on a stopped writer vs bare mutex lock", "LogWriterStopped", "BareMutexLock", 1);
}

} // namespace

BENCHMARK(LogWriterInfoMain);
BENCHMARK(Log4cxxForcedLog);
BENCHMARK(Log4cxxForcedLogLS);
BENCHMARK(LogWriterInfoModule);
BENCHMARK(LogWriterThreads)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(Log4cxxThreads)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(LogWriterRejected);
BENCHMARK(Log4cxxIsDebugEnabled);

int main(int argc, char** argv)
{
    InterleavedArguments args(argc, argv, 3);

    setUp();
    benchmark::Initialize(args.count(), args.values());
    Reporter reporter;
    // The figures are ratios between benchmarks of one run on a shared machine, so their
    // repetitions are interleaved: a change of load then falls on both sides of a ratio.
    // Stopping the writer is one-way, so that benchmark is registered and run last, in a
    // pass of its own under the same filter, after a thread has existed.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::thread([] {}).join();
    benchmark::ClearRegisteredBenchmarks();
    // The bare lock runs beside it: glibc takes a mutex without an atomic operation while a
    // process has never had a second thread, so both figures are taken after the threaded
    // benchmarks, as in a host that logs from more than one thread.
    benchmark::RegisterBenchmark("BareMutexLock", BareMutexLock);
    benchmark::RegisterBenchmark("LogWriterStopped", LogWriterStopped);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("\nload average during the run: %.1f %.1f %.1f on %ld processors\n", load[0], load[1],
                    load[2], sysconf(_SC_NPROCESSORS_ONLN));
    printTable(reporter);
    benchmark::Shutdown();
    boost::system::error_code ec;
    boost::filesystem::remove_all(g_folder, ec);
    return 0;
}
