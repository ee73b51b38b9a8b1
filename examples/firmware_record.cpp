// Firmware-update records: start the custom logger on the bundled configuration, write one
// record and show the file it went to.

#include "CustomLogWriter.h"
#include "Sections.h"

#include <fstream>
#include <iostream>
#include <string>

namespace {

// The firmware-update configuration ships beside the main one.
std::string firmwareConfig()
{
    const std::string main = QNL_EXAMPLE_CONFIG;
    return main.substr(0, main.rfind('/') + 1) + "VarnickDFU.log4cxx";
}

} // namespace

void showFirmwareRecord(const std::string& logFolder)
{
    const std::string config = firmwareConfig();
    InitCustomLogger(config.c_str(), logFolder.c_str(), "ExampleHost", nullptr);
    CustomLogWriter_info("Firmware update finished", "Headset 40", "2.1.7", "Success", "None", "0");
    StopCustomLogger();

    const std::string file = logFolder + "/ExampleHost_VarnickDFU.xml";
    std::cout << "\n== firmware-update record in " << file << "\n";
    std::ifstream in(file);
    std::string record;
    // XMLLayout writes one event over several lines; show the last event whole.
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("<log4j:event", 0) == 0)
            record.clear();
        record += "   " + line + "\n";
    }
    std::cout << record;
}
