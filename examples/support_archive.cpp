// What a host does when the user asks for support: bundle the suite's logs, a system
// report and a USB/HID snapshot into one archive, then show what went in.

#include "ArchiveUtils.h"
#include "Converter.h"
#include "PathUtils.h"
#include "Sections.h"
#include "VarnickLogUtils.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

// Three steps that can each end the section early: finding the application-data folder, building
// the archive, reading its entries back.
void showSupportArchive(const std::string& logFolder)
{
    std::cout << "\n== support archive\n";
    std::string appData;
    if (Quenlar::PathUtils::getUserAppDataDirectory(appData) != 0) {
        std::cout << "   no user application-data directory: no support archive\n";
        return;
    }
    const std::string supportLogs = appData + "/Quenlar/Logs";
    // A plain text comparison: the same folder spelled with a trailing slash also prints the note.
    // logFolder has no other use here; it does not redirect the archive.
    if (logFolder != supportLogs)
        std::cout << "   note: the archive takes its logs from " << supportLogs << ", not from " << logFolder << "\n";

    const std::string archive = appData + "/Quenlar/SupportArchive.zip";
    const std::string report = "Example host system report\nlogs: " + supportLogs + "\n";
    try {
        // No result is examined here, only an exception. Whether an archive exists is settled
        // below by opening it, so a quiet return is not reported as success.
        Quenlar::VarnickLogUtils::createLogArchive(Converter::ConvertUTF8ToWString(archive),
                                                  Converter::ConvertUTF8ToWString(report), true);
    } catch (const std::exception& error) {
        std::cout << "   the logs folder could not be read: " << error.what() << "\n";
        return;
    }

    std::vector<std::string> entries;
    if (!Quenlar::ArchiveUtils::getFilesInArchive(entries, archive)) {
        std::cout << "   no archive was written at " << archive << "\n";
        return;
    }
    std::cout << "   " << archive << " (" << entries.size() << " entries)\n";
    for (const auto& entry : entries)
        std::cout << "   " << entry << "\n";
}
