// The scheduled-update files, the firmware-upgrade store and the ambient-sound themes.
// These functions only name the files; their contents belong to the host processes.

#include "PathUtils.h"
#include "PathUtilsInternal.h"

#include "Converter.h"
#include "cpp/JoinedPath.h"
#include "platform/FileAccess.h"
#include "platform/FileManager.h"
#include "platform/UserAccounts.h"

#include <iomanip>
#include <locale>
#include <sstream>

using qnl::platform::FileManager;

namespace {

const char kScheduledUpdates[] = "ScheduledUpdates.json";
const char kScheduledUpdatesTail[] = "/ScheduledUpdates.json";
// Where the desktop application keeps its scheduled-updates file, below an account's home.
const char kDorvelScheduledUpdates[] = "/Library/Application Support/Quenlar/Quenlar Dorvel/Quenlar/ScheduledUpdates.json";

// The scheduled-updates file's folder joined with name; see getUpdatesStatusJsonFilePath.
std::string besideScheduledUpdates(const char* name)
{
    std::string path = Quenlar::PathUtilsInternal::getScheduledUpdatesJsonFilePath();
    // The file's own name is the one at the end: a folder on the way (a home below a
    // folder called "ScheduledUpdates.json") must stay where it is.
    const std::size_t length = sizeof kScheduledUpdatesTail - 1;
    std::string::size_type at = path.find(kScheduledUpdatesTail);
    if (path.size() >= length && path.compare(path.size() - length, length, kScheduledUpdatesTail) == 0)
        at = path.size() - length;
    if (at != std::string::npos)
        path.erase(at, length);
    return qnl::joinedPath(path, name);
}

std::string themesDirectory()
{
    std::string directory;
    Quenlar::PathUtils::getUserAppDataDirectory(directory);
    return qnl::joinedPath(directory, "Quenlar/Varnex/Murmel");
}

} // namespace

namespace Quenlar {

bool PathUtilsInternal::getArchivePathforScheduledUpdate(std::string& out)
{
    // The "Quenlar" folder inside the user application-data directory, which is resolved
    // (and made) exactly as for every other per-user path.
    std::string directory;
    if (PathUtils::getUserAppDataDirectory(directory) != 0)
        return false;
    const std::string path = directory + "/Quenlar";
    if (!FileManager::attributesOfItem(path)) {
        FileManager::createDirectory(path, true, nullptr);
        if (!FileManager::attributesOfItem(path))
            return false;
    }
    out = path;
    return true;
}

std::string PathUtilsInternal::getScheduledUpdatesJsonFilePath()
{
    // The daemon runs in another account than the desktop application, so every local
    // account is tried in the platform's order; the first readable file wins.
    const std::string homes = qnl::platform::userHomeRoot();
    for (const std::string& name : qnl::platform::localUserNames()) {
        const std::string candidate = homes + name + kDorvelScheduledUpdates;
        if (qnl::platform::opensForReading(candidate))
            return candidate;
    }
    std::string folder;
    getArchivePathforScheduledUpdate(folder);
    return qnl::joinedPath(folder, kScheduledUpdates);
}

std::string PathUtilsInternal::getUpdatesStatusJsonFilePath()
{
    return besideScheduledUpdates("UpdatesStatus.json");
}

std::string PathUtilsInternal::getReconnectRequiredFilePath()
{
    return besideScheduledUpdates("ReconnectRequired");
}

int PathUtilsInternal::getPstorePath(std::string& out)
{
    if (PathUtils::getUserAppDataDirectory(out) != 0)
        return 1;
    out += "/Quenlar/FWUpgrade/";
    return 0;
}

int PathUtilsInternal::getPstoreFilename(unsigned int first, unsigned int second, std::string& out)
{
    // Stored on disk under these names: the bases and minimum widths are part of the format,
    // and no locale of the host's may group their digits.
    std::ostringstream name;
    name.imbue(std::locale::classic());
    name << "psmap_" << std::hex << std::nouppercase << std::setw(4) << std::setfill('0') << first << "_"
         << std::dec << std::setw(4) << std::setfill('0') << second << ".xml";
    out = name.str();
    return 0;
}

std::wstring PathUtils::getThemesDirectory()
{
    return Converter::ConvertUTF8ToWString(themesDirectory());
}

std::wstring PathUtils::getThemesConfigFilePath()
{
    const std::string folder = Converter::ConvertToUTF8String(getThemesDirectory());
    return Converter::ConvertUTF8ToWString(qnl::joinedPath(folder, "murmeling.config"));
}

} // namespace Quenlar
