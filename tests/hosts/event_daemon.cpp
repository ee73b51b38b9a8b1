// The daemon's side of a named event: sets the event NAME once and ends.
//
//   event_daemon LOGFOLDER CONFIG NAME      (LOGFOLDER "-": no log writer)
//
// Exit status: 0 after the Set, 2 when the event cannot be made, 64 for a usage error.

#include "InternalNamedEvent.h"
#include "LogWriter.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 64;
    const bool logging = std::strcmp(argv[1], "-") != 0;
    if (logging && LogWriter_init(argv[2], argv[1], "event_daemon", nullptr) != 0)
        return 64;
    Quenlar::SystemUtils::NamedEvent* event = Quenlar::SystemUtils::NamedEvent::CreateNamedSystemEvent(argv[3]);
    if (!event)
        return 2;
    event->Set();
    event->Release();
    std::printf("set\n");
    if (logging)
        LogWriter_stop();
    return 0;
}
