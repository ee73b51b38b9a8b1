#include "VarnickLogUtils.h"

#include "ArchiveUtils.h"
#include "Converter.h"
#include "PathUtils.h"
#include "USBToplogyUtils.h"

#include <boost/filesystem.hpp>
#include <boost/locale/encoding_utf.hpp>
#include <boost/regex.hpp>

#include <exception>
#include <fstream>
#include <optional>
#include <vector>

namespace fs = boost::filesystem;

namespace Quenlar {
namespace {

const char* const kLogsFolder = "/Quenlar/Logs";
const char* const kReportFile = "FullSystemInfo.txt";
const char* const kSnapshotFile = "UsbTopology.txt";
const char* const kGateFile = "Varnick.log.txt";

// Tried in this order; the first whole-name match takes the file.
const std::vector<boost::regex>& selectionPatterns()
{
    static const std::vector<boost::regex> patterns = [] {
        std::vector<boost::regex> list;
        for (const char* pattern : {"Varnick.log.*", "Varnick.xml.*", "QuenlarDFU.log.*", "Quenlar_.*\\.log",
                                    "crashdump.dmp", "UsbTopology.txt", "FullSystemInfo.txt", "QNLSkyrelay*.log.*",
                                    "Unitkeeper*.log.*", "Flashkeeper*.log.*", "Tallykeeper*.log.*"})
            list.emplace_back(pattern);
        return list;
    }();
    return patterns;
}

// Strict: throws boost::locale::conv::conversion_error for a unit that is no Unicode scalar value.
std::string toUtf8Path(const std::wstring& path)
{
    return boost::locale::conv::utf_to_utf<char>(path, boost::locale::conv::stop);
}

std::optional<std::string> toUtf8PathIfValid(const std::wstring& path)
{
    try {
        return toUtf8Path(path);
    } catch (const boost::locale::conv::conversion_error&) {
        return std::nullopt;
    }
}

std::vector<std::string> scanLogsFolder(const std::string& logs)
{
    std::vector<std::string> selection;
    // Throwing forms on purpose: a folder that cannot be listed is the caller's to hear about.
    for (fs::directory_iterator it{fs::path(logs)}, end; it != end; ++it) {
        if (!fs::is_regular_file(it->status()))
            continue;
        const std::string name = it->path().filename().string();
        for (const auto& pattern : selectionPatterns()) {
            if (boost::regex_match(name, pattern)) {
                selection.push_back(logs + "/" + name);
                break;
            }
        }
    }
    return selection;
}

std::vector<std::string> fixedList(const std::string& logs)
{
    std::vector<std::string> selection{logs + "/" + kReportFile};
    if (fs::exists(fs::path(logs + "/" + kGateFile))) {
        for (const char* name : {"Varnick.log", "QNLSkyrelay.log", "Unitkeeper.log", "Flashkeeper.log",
                                 "Tallykeeper.log"})
            selection.push_back(logs + "/" + name);
    }
    return selection;
}

} // namespace

void VarnickLogUtils::createLogArchive(std::wstring archivePath, std::wstring systemReport, bool scanFolder)
{
    std::string appData;
    const bool haveAppData = PathUtils::getUserAppDataDirectory(appData) == 0 && !appData.empty();
    const std::string logs = appData + kLogsFolder;
    const std::string reportFile = logs + "/" + kReportFile;
    const std::string snapshotFile = logs + "/" + kSnapshotFile;

    // An old archive must not outlive a failed call, where a caller could take it for the
    // new one. A path that cannot be converted ends the step here.
    try {
        boost::system::error_code ignored;
        fs::remove(fs::path(toUtf8Path(archivePath)), ignored);
        if (haveAppData)
            fs::remove(fs::path(reportFile), ignored);
    } catch (const std::exception&) {
    }

    // Without an application-data directory the logs folder would be taken from the root
    // of the file system: nothing of ours is there.
    if (!haveAppData)
        return;

    if (scanFolder) {
        std::fstream snapshot(snapshotFile, std::ios::in | std::ios::out | std::ios::trunc);
        USBToplogyUtils::writeUSBTopologyToFile(snapshot);
        snapshot.close();
    }

    {
        // UTF-8 like the snapshot beside it, whatever the process's locale: a locale that
        // cannot represent a character would cut the report short there.
        std::fstream report(reportFile, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
        report << Converter::ConvertToUTF8String(systemReport);
        report.close();
    }

    const std::vector<std::string> selection = scanFolder ? scanLogsFolder(logs) : fixedList(logs);

    // A path that is not valid Unicode has no UTF-8 form; dropping its bad units would name
    // another file, one that was not removed above and may be someone else's.
    const std::optional<std::string> archive = toUtf8PathIfValid(archivePath);
    if (!archive)
        return;
    ArchiveUtils::zipFiles(selection, *archive);
}

} // namespace Quenlar
