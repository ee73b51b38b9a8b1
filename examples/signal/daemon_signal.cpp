// The daemon signal between two runs of this example:
//
//   quenlar_example_signal --wait [NAME]     waits (blocking) for the event NAME
//   quenlar_example_signal --signal NAME     sets the event NAME once
//
// The named event is internal to the library (the suite's own processes build it in), so
// this program is linked with the library's objects rather than the shared library.
//
// NAME defaults to "Varnick_Scheduled_Event". Start the waiting run first; a signal with
// nobody waiting is not kept. "--signal Varnick_Close_Event" also asks every running
// "Quenlar Dorvel" application to quit. Both runs log to "example-logs" (or --logs FOLDER).

#include "InternalNamedEvent.h"
#include "LogWriter.h"

#include <cstring>
#include <iostream>
#include <string>

namespace {

const char* const kDefaultEvent = "Varnick_Scheduled_Event";

} // namespace

int main(int argc, char** argv)
{
    bool wait = false;
    bool signal = false;
    std::string name = kDefaultEvent;
    std::string logs = "example-logs";
    std::string config = QNL_EXAMPLE_CONFIG;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0;
        if (std::strcmp(argv[i], "--wait") == 0) {
            wait = true;
            if (hasValue)
                name = argv[++i];
        } else if (std::strcmp(argv[i], "--signal") == 0) {
            signal = true;
            if (!hasValue) {
                std::cerr << "--signal needs an event name\n";
                return 2;
            }
            name = argv[++i];
        } else if (std::strcmp(argv[i], "--logs") == 0 && hasValue) {
            logs = argv[++i];
        } else if (std::strcmp(argv[i], "--config") == 0 && hasValue) {
            config = argv[++i];
        }
    }
    if (!wait && !signal) {
        std::cerr << "usage: quenlar_example_signal --wait [NAME] | --signal NAME [--logs FOLDER] [--config FILE]\n";
        return 2;
    }
    if (wait && signal) {
        std::cerr << "give either --wait or --signal\n";
        return 2;
    }
    if (LogWriter_init(config.c_str(), logs.c_str(), wait ? "ExampleWaiter" : "ExampleSignaller", nullptr) != 0)
        std::cerr << "(logging off: could not start the log writer with " << config << ")\n";

    using Quenlar::SystemUtils::NamedEvent;
    NamedEvent* event = NamedEvent::CreateNamedSystemEvent(name.c_str());
    if (!event) {
        std::cerr << "cannot make the event \"" << name << "\" (at most 255 bytes)\n";
        LogWriter_stop();
        return 2;
    }
    int status = 0;
    if (wait) {
        std::cout << "waiting for \"" << name << "\" on /tmp/fifoDaemonDorvel ..." << std::endl;
        const bool matched = event->Wait();
        std::cout << (matched ? "received \"" + name + "\"" : std::string("received another event (or none)"))
                  << std::endl;
        status = matched ? 0 : 1;
    } else {
        event->Set();
        std::cout << "signalled \"" << name << "\" (delivered only if a run is waiting)" << std::endl;
    }
    event->Release();
    LogWriter_stop();
    return status;
}
