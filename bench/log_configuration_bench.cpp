// Cost of setting up from a logging configuration: the library's read, vetting and apply
// against log4cxx's DOM configurator applying the same file, each into a fresh logger
// hierarchy, in one run. Documents as large applications ship them (appenders writing to a
// temporary folder, loggers on them, long patterns, variables), at 100, 1,000 and 5,000
// loggers, and at 100 loggers behind a 1 MiB licence comment. Five repetitions, interleaved
// at random; the closing table sets ours beside log4cxx's, median and fastest.
//
//   Ours/N      loadConfiguration + applyConfiguration
//   Log4cxx/N   DOMConfigurator().doConfigure(file)

#include "LogConfig.h"
#include "LogConfiguration.h"

#include "InterleavedArguments.h"

#include <benchmark/benchmark.h>

#include <log4cxx/file.h>
#include <log4cxx/helpers/loglog.h>
#include <log4cxx/hierarchy.h>
#include <log4cxx/xml/domconfigurator.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifndef QNL_BUILD_TYPE
#define QNL_BUILD_TYPE "unknown"
#endif

namespace {

std::string g_folder;

struct Shape {
    const char* name;
    std::size_t loggers;
    std::size_t appenders;
    std::size_t commentBytes;
};

const Shape kShapes[] = {
    {"100", 100, 10, 0},
    {"1000", 1000, 40, 0},
    {"5000", 5000, 100, 0},
    {"100+1MiBComment", 100, 10, 1024 * 1024},
};

std::string documentPath(const Shape& shape) { return g_folder + "/" + shape.name + ".xml"; }

void writeDocuments()
{
    char pattern[] = "/tmp/qnl-bench-XXXXXX";
    g_folder = mkdtemp(pattern);
    ::setenv("QNL_GEN_DIR", g_folder.c_str(), 1);
    for (const Shape& shape : kShapes) {
        qnl::test::GeneratedShape generated;
        generated.loggers = shape.loggers;
        generated.appenders = shape.appenders;
        generated.patternBytes = 120;
        generated.commentBytes = shape.commentBytes;
        std::ofstream(documentPath(shape), std::ios::binary) << qnl::test::generatedConfiguration(g_folder, generated);
    }
}

void Ours(benchmark::State& state, const Shape* shape)
{
    const std::string path = documentPath(*shape);
    for (auto _ : state) {
        const log4cxx::spi::LoggerRepositoryPtr repository = log4cxx::Hierarchy::create();
        const qnl::logging::LogConfiguration configuration = qnl::logging::loadConfiguration(path);
        if (configuration.status != qnl::logging::LogConfiguration::Status::Vetted)
            state.SkipWithError(("refused: " + configuration.problem).c_str());
        qnl::logging::applyConfiguration(path, configuration, repository);
    }
}

void Log4cxx(benchmark::State& state, const Shape* shape)
{
    const log4cxx::File file(documentPath(*shape));
    for (auto _ : state) {
        const log4cxx::spi::LoggerRepositoryPtr repository = log4cxx::Hierarchy::create();
        log4cxx::xml::DOMConfigurator().doConfigure(file, repository);
    }
}

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate)
                m_figures[run.run_name.function_name + "/" + run.aggregate_name] = run.GetAdjustedRealTime();
    }
    const double* find(const std::string& name) const
    {
        const auto it = m_figures.find(name);
        return it == m_figures.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, double> m_figures;
};

} // namespace

int main(int argc, char** argv)
{
    InterleavedArguments args(argc, argv, 5);

    writeDocuments();
    // Both sides report the same problems (appenders of the module loggers that the
    // documents declare after use, and so on); the console is for the figures.
    log4cxx::helpers::LogLog::setQuietMode(true);
    for (const Shape& shape : kShapes) {
        for (const auto& side : {std::make_pair("Ours/", &Ours), std::make_pair("Log4cxx/", &Log4cxx)}) {
            auto* bench = benchmark::RegisterBenchmark((std::string(side.first) + shape.name).c_str(), side.second, &shape);
            bench->Unit(benchmark::kMillisecond)->UseRealTime();
            // On a shared machine the load comes and goes: the fastest repetition of each
            // side is the steadier figure, the median the usual one.
            bench->ComputeStatistics("min", [](const std::vector<double>& times) {
                return *std::min_element(times.begin(), times.end());
            });
            if (shape.loggers >= 5000)
                bench->Iterations(2);
        }
    }
    benchmark::Initialize(args.count(), args.values());
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("\nload average during the run: %.1f %.1f %.1f\n", load[0], load[1], load[2]);
    std::printf("\nlog_configuration_bench, %s build; ours beside log4cxx of the same run\n", QNL_BUILD_TYPE);
    std::printf("%-18s %12s %12s %7s   %12s %12s %7s\n", "document", "ours median", "log4cxx", "ratio", "ours fastest",
                "log4cxx", "ratio");
    for (const Shape& shape : kShapes) {
        const auto figure = [&](const char* side, const char* statistic) {
            return reporter.find(std::string(side) + shape.name + "/" + statistic);
        };
        const double* ours = figure("Ours/", "median");
        const double* peer = figure("Log4cxx/", "median");
        const double* oursFastest = figure("Ours/", "min");
        const double* peerFastest = figure("Log4cxx/", "min");
        if (ours == nullptr || peer == nullptr || oursFastest == nullptr || peerFastest == nullptr)
            continue;
        std::printf("%-18s %9.2f ms %9.2f ms %7.2f   %9.2f ms %9.2f ms %7.2f\n", shape.name, *ours, *peer, *ours / *peer,
                    *oursFastest, *peerFastest, *oursFastest / *peerFastest);
    }
    benchmark::Shutdown();
    boost::system::error_code ec;
    boost::filesystem::remove_all(g_folder, ec);
    return 0;
}
