// Example host: what a process of the suite does with the library.
//
//   quenlar_example_host [--config FILE] [--logs FOLDER]
// The logs go by default to the user's application-data folder + "/Quenlar/Logs", where
// the support archive finds them.
//
// Starts the log writer on the bundled configuration, logs at every level to the main log
// and to each sibling component's log, changes the level, traces a function, and prints
// where each log file is with its last lines.

#include "LogWriter.h"
#include "PathUtils.h"
#include "Sections.h"
#include "funclog.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string config = QNL_EXAMPLE_CONFIG;
    std::string logs; // default: where a support request finds the suite's logs
};

Options parse(int argc, char** argv)
{
    Options options;
    std::string appData;
    if (Quenlar::PathUtils::getUserAppDataDirectory(appData) == 0)
        options.logs = appData + "/Quenlar/Logs";
    else
        options.logs = "example-logs";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--config") == 0)
            options.config = argv[i + 1];
        else if (std::strcmp(argv[i], "--logs") == 0)
            options.logs = argv[i + 1];
    }
    return options;
}

void tracedWork()
{
    funclog trace(__PRETTY_FUNCTION__);
    LogWriter_info("doing traced work", __PRETTY_FUNCTION__, "<>");
}

void printTail(const std::string& path, size_t lines)
{
    std::ifstream in(path);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    std::cout << "\n== " << path << " (" << all.size() << " lines)\n";
    for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
        std::cout << "   " << all[i] << "\n";
}

void logEverywhere()
{
    const char* const modules[] = {"<>", "QNLSkyrelay", "Unitkeeper", "Flashkeeper", "Tallykeeper"};
    for (const char* module : modules) {
        LogWriter_trace("trace line", "example_host", module);
        LogWriter_debug("debug line", "example_host", module);
        LogWriter_info("info line", "example_host", module);
        LogWriter_warn("warn line", "example_host", module);
        LogWriter_error("error line", "example_host", module);
        LogWriter_fatal("fatal line", "example_host", module);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    if (LogWriter_init(options.config.c_str(), options.logs.c_str(), "Varnick", nullptr) != 0) {
        std::cerr << "could not start the log writer with " << options.config << "\n";
        return 1;
    }
    std::cout << "log writer started, logs in " << options.logs << "\n";

    logEverywhere();
    LogWriter_setLogLevel(LogLevel_Debug);
    tracedWork();
    LogWriter_setLogLevel(LogLevel_Warn);
    LogWriter_info("filtered from the main log, kept in Unitkeeper.log", "example_host", "Unitkeeper");
    LogWriter_logassert(1 + 1 == 3, "arithmetic is broken", "example_host", "<>");

    const std::string folder = options.logs + "/";
    for (const char* file : {"Varnick.log", "Varnick.xml", "QNLSkyrelay.log", "Unitkeeper.log",
                             "Flashkeeper.log", "Tallykeeper.log"})
        printTail(folder + file, 3);

    showPaths();
    showSystemFacts();
    showIdentifiers();
    showVersions();
    showFirmwareRecord(options.logs);
    showSupportArchive(options.logs);

    LogWriter_stop();
    return 0;
}
