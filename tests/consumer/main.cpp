#include "LogWriter.h"
#include "funclog.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// consumer CONFIG LOGFOLDER: logs one line and finds it in the main log.
int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    if (LogWriter_init(argv[1], argv[2], "Consumer", nullptr) != 0)
        return 3;
    {
        funclog trace(__PRETTY_FUNCTION__);
        LogWriter_warn("installed copy works", "consumer", "Unitkeeper");
    }
    std::ifstream in(std::string(argv[2]) + "/Consumer.log");
    std::stringstream text;
    text << in.rdbuf();
    const bool found = text.str().find("consumer - installed copy works") != std::string::npos;
    std::puts(found ? "found" : "missing");
    return found ? 0 : 4;
}
