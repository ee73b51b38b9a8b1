/*
 * Prints the host's version and the firmware-update plug-in's, then shows that a ".dll" name is
 * mapped and loaded as a shared library. Fallback texts stand in where a version cannot be read.
 */
#include "Sections.h"

#include "Converter.h"
#include "FileInfo.h"
#include "Library.h"
#include "PathUtils.h"
#include "SystemInfo.h"

#include <iostream>
#include <string>

void showVersions()
{
    using Quenlar::FileInfo;
    std::cout << "\n== Versions\n";

    std::string host;
    Quenlar::PathUtils::getVarnickHostPath(host);
    std::string version;
    Quenlar::SystemInfo::getVarnickVersion(version, "unknown");
    std::cout << "   host " << host << ": " << version << "\n";

    // The firmware-update plug-in, when this installation has one.
    const std::string plugin = Converter::ConvertToUTF8String(Quenlar::PathUtils::getCsrHidDfuLibraryPath());
    std::cout << "   plug-in " << plugin << ": " << FileInfo::getFileVersion(plugin.c_str(), "not installed") << "\n";

    // Callers written for another platform may name a plug-in "*.dll"; it is opened as "*.so".
    const std::string dll = plugin.substr(0, plugin.size() - 3) + ".dll";
    // The three characters cut above are the ".so" ending: "x/libfoo.so" becomes "x/libfoo.dll".
    std::cout << "   " << dll << " opens as " << MangleSharedLibraryFileName(dll).string() << "\n";
    // A null handle means the library did not open, so only the successful branch looks up the
    // function and frees the handle. The function is tested for presence, not called.
    if (SharedLibrary* library = LoadSharedLibrary(dll, 2)) {
        std::cout << "   it exports a version function: "
                  << (GetFunction(library, "QNL_GetDllVersion") != nullptr ? "yes" : "no") << "\n";
        FreeSharedLibrary(library);
    } else {
        std::cout << "   it does not open (the reason is in the main log)\n";
    }
}
