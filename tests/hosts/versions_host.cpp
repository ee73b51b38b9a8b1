// Prints what the version and Bluetooth functions answer in this process, one "key=value"
// line each, through the shared library.
//
//   versions_host                 the host version with the default "none"
//   versions_host bluetooth       the Bluetooth state before and after draining the main queue
//   versions_host file PATH       getFileVersion(PATH) with the default "none"

#include "FileInfo.h"
#include "MacPlatformMainQueue.h"
#include "QnlMacBluetoothManager.h"
#include "SystemInfo.h"

#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    using Quenlar::SystemInfo;
    if (argc == 3 && std::strcmp(argv[1], "file") == 0) {
        std::cout << "file=" << Quenlar::FileInfo::getFileVersion(argv[2], "none") << "\n";
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "bluetooth") == 0) {
        std::cout << "before=" << SystemInfo::getBluetoothEnabled() << "\n";
        std::cout << "drained=" << MacPlatformMainQueue::drain() << "\n";
        std::cout << "after=" << SystemInfo::getBluetoothEnabled() << "\n";
        // A holder of the host's own asks the same platform.
        QnlMacBluetoothManagerGarbageCollector own;
        std::cout << "own=" << own.IsBTPowerOn() << "\n";
        return 0;
    }
    std::string version = "<unchanged>";
    SystemInfo::getVarnickVersion(version, "none");
    std::cout << "version=" << version << "\n";
    return 0;
}
