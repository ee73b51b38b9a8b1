/*
 * Prints a labelled list of the folders and files the library resolves for this process. The
 * application-data query runs first and is the one whose result code is tested; the other results
 * are printed as they come. Wide paths pass through a converting printer that hands UTF-8 to the
 * narrow one, so std::cout receives narrow text.
 */
#include "Sections.h"

#include "Converter.h"
#include "PathUtils.h"

#include <iostream>
#include <string>
#include <vector>

void showPaths()
{
    using Quenlar::PathUtils;
    std::cout << "\n== Paths\n";
    std::string appData;
    // Zero means success; on another code appData is not printed.
    if (PathUtils::getUserAppDataDirectory(appData) == 0)
        std::cout << "   user application data: " << appData << "\n";
    else
        std::cout << "   user application data: unavailable\n";

    std::string common;
    PathUtils::getCommonAppDataDirectory(common);
    std::string host;
    PathUtils::getVarnickHostPath(host);
    std::wstring install;
    PathUtils::getVarnickInstallDirectory(install);
    std::wstring sdkResources;
    PathUtils::getVarnickDllDirectory(sdkResources);
    std::string languages;
    PathUtils::getVarnickLanguagesDirectory(languages);

    auto line = [](const char* label, const std::string& value) {
        std::cout << "   " << label << ": " << value << "\n";
    };
    // Captures line by reference, so it is usable only while line is in scope, as it is here.
    auto wline = [&line](const char* label, const std::wstring& value) {
        line(label, Converter::ConvertToUTF8String(value));
    };
    line("common application data", common);
    line("host", host);
    wline("install folder", install);
    wline("SDK resources", sdkResources.empty() ? std::wstring(L"(not an SDK host)") : sdkResources);
    wline("device plug-ins", PathUtils::getDevicePluginDirectory());
    wline("softphone plug-ins", PathUtils::getSoftphonePluginDirectory());
    wline("HID firmware-update library", PathUtils::getCsrHidDfuLibraryPath());
    wline("installed devices list", PathUtils::getInstalledDevicesFileName());
    wline("default configuration", PathUtils::getDefaultConfigFilePath());
    line("languages", languages);
    wline("user configuration", PathUtils::getUserConfigFilePath());
}
