// Starts the firmware-update logger as a host does and writes one record.
//
//   customlogger_host CONFIG FOLDER PREFIX
//
// CONFIG "-null" passes a null configuration path (so does the logger name, always).
// Prints the common application-data directory the library resolved.

#include "CustomLogWriter.h"
#include "PathUtils.h"

#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: customlogger_host CONFIG FOLDER PREFIX\n";
        return 2;
    }
    const char* config = std::strcmp(argv[1], "-null") == 0 ? nullptr : argv[1];
    std::string common;
    Quenlar::PathUtils::getCommonAppDataDirectory(common);
    std::cout << "common=" << common << "\n";
    InitCustomLogger(config, argv[2], argv[3], nullptr);
    CustomLogWriter_info("host record", "Headset 40", "1.2.3", "Done", "None", "0");
    StopCustomLogger();
    return 0;
}
