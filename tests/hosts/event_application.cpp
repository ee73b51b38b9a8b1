// The desktop application's side of a named event: waits once for the event NAME.
//
//   event_application LOGFOLDER CONFIG NAME      (LOGFOLDER "-": no log writer)
//
// Prints "matched" or "not matched". Exit status: 0 when the message was the event's
// name, 1 when not, 2 when the event cannot be made, 64 for a usage error.

#include "InternalNamedEvent.h"
#include "LogWriter.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 64;
    const bool logging = std::strcmp(argv[1], "-") != 0;
    if (logging && LogWriter_init(argv[2], argv[1], "event_application", nullptr) != 0)
        return 64;
    Quenlar::SystemUtils::NamedEvent* event = Quenlar::SystemUtils::NamedEvent::CreateNamedSystemEvent(argv[3]);
    if (!event)
        return 2;
    const bool matched = event->Wait();
    event->Release();
    std::printf("%s\n", matched ? "matched" : "not matched");
    if (logging)
        LogWriter_stop();
    return matched ? 0 : 1;
}
