/*
 * Works out where the library keeps its per-user files and temporary data on the Mac. The config
 * paths and the app's own temporary folder start from one application-data directory, looked up
 * anew on each call and created when missing; a failure there reaches callers as an empty wide
 * string or false. Scratch paths come in two kinds: folders under that directory, which can be
 * deleted together, and paths under the system's temporary directory, which that deletion does not
 * touch.
 */
#include "PathUtils.h"

#include "platform/Bundle.h"
#include "Converter.h"
#include "cpp/JoinedPath.h"
#include "platform/FileManager.h"
#include "platform/PathText.h"
#include "platform/ProcessInfo.h"
#include "platform/Uuid.h"

using qnl::platform::FileManager;
using qnl::platform::FileUrl;
using qnl::platform::PlatformError;
using qnl::platform::PlatformString;

namespace {

// The main bundle's name from its information dictionary, else the process name.
std::string hostName()
{
    if (const std::optional<qnl::platform::Bundle> main = qnl::platform::Bundle::main()) {
        if (const std::optional<qnl::platform::PropertyDictionary> info = main->infoDictionary()) {
            if (std::optional<std::string> name = info->string("CFBundleName"))
                return *name;
        }
    }
    return qnl::platform::processName();
}

// "Quenlar" appears twice in the result: for a host named Demo, VarnickUser.config lies at
// Library/Application Support/Quenlar/Demo/Quenlar/VarnickUser.config in the home folder. Only the
// directories down to Demo are created on the way, not the inner folder. A null file asks for that
// inner folder's path.
std::wstring userConfigPath(const char* file)
{
    std::string directory;
    if (Quenlar::PathUtils::getUserAppDataDirectory(directory) != 0)
        return std::wstring();
    const std::string folder = qnl::joinedPath(directory, "Quenlar");
    return Converter::ConvertUTF8ToWString(file != nullptr ? qnl::joinedPath(folder, file) : folder);
}

// A new folder for dir + unique name: its path without a final "/", or nullopt.
std::optional<std::string> makeFolder(const FileUrl& url)
{
    if (!FileManager::createDirectory(url.path(), true, nullptr))
        return std::nullopt;
    std::string path = url.path();
    // Must come before the slash test, since back() on an empty string is undefined.
    if (path.empty())
        return std::nullopt;
    if (path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

namespace Quenlar {

// Returns 0 on success and 1 on failure, the reverse of the bool methods here, and writes out only
// on success. The host's name is the last component, so hosts with different names get separate
// directories.
int PathUtils::getUserAppDataDirectory(std::string& out)
{
    const std::optional<PlatformString> pattern =
        PlatformString::fromUTF8("~/Library/Application Support/Quenlar/" + hostName());
    if (!pattern)
        return 1;
    const std::string path = qnl::platform::expandingTildeInPath(*pattern).utf8CString();
    // Without a known home folder the text would stay relative to the current folder.
    if (path.empty() || path.front() == '~')
        return 1;
    if (!FileManager::attributesOfItem(path)) {
        // The result is ignored because the second lookup decides: a directory another process
        // made in the meantime still counts as success.
        FileManager::createDirectory(path, true, nullptr);
        if (!FileManager::attributesOfItem(path))
            return 1;
    }
    out = path;
    return 0;
}

// Folders handed out by getUniqueTemporaryFolder lie inside the one removed here, so call this
// only when none of them is still in use.
bool PathUtils::deleteQuenlarTemporaryFolder()
{
    std::optional<PlatformError> error;
    const std::optional<FileUrl> url = getAppTemporaryFolderUrl(&error);
    bool isDirectory = false;
    if (!error && url && FileManager::fileExists(url->path(), isDirectory))
        FileManager::removeItem(url->path(), &error);
    return !error;
}

bool PathUtils::getUniqueTemporaryFolder(std::string& out)
{
    std::optional<PlatformError> error;
    const std::optional<FileUrl> url = getAppTemporaryFolderUrl(&error);
    if (error || !url)
        return false;
    const std::optional<std::string> path =
        makeFolder(url->appendingPathComponent(qnl::platform::globallyUniqueString(), true));
    if (!path)
        return false;
    out = *path;
    return true;
}

// Creates the folder it names, unlike getTemporaryFile.
bool PathUtils::getTemporaryPath(std::string& out)
{
    const std::optional<PlatformString> base = PlatformString::fromUTF8(qnl::platform::temporaryDirectory());
    const std::optional<PlatformString> unique = PlatformString::fromUTF8(qnl::platform::globallyUniqueString());
    if (!base || !unique)
        return false;
    const std::string text = qnl::platform::appendingPathComponent(*base, *unique).utf8CString();
    if (text.empty())
        return false;
    const std::optional<std::string> path = makeFolder(qnl::platform::fileUrlWithPath(text, true));
    if (!path)
        return false;
    out = *path;
    return true;
}

// Only composes a name, the UUID plus ".tmp"; the caller has to create the file.
bool PathUtils::getTemporaryFile(std::string& out)
{
    const std::optional<std::string> uuid = qnl::platform::makeUuidString();
    if (!uuid)
        return false;
    const std::optional<PlatformString> base = PlatformString::fromUTF8(qnl::platform::temporaryDirectory());
    const std::optional<PlatformString> name = PlatformString::fromUTF8(*uuid + ".tmp");
    if (!base || !name)
        return false;
    const std::string path = qnl::platform::appendingPathComponent(*base, *name).utf8CString();
    if (path.empty())
        return false;
    out = path;
    return true;
}

std::wstring PathUtils::getUserConfigFilePath()
{
    return userConfigPath("VarnickUser.config");
}

std::wstring PathUtils::getDeviceConfigPath()
{
    return userConfigPath(nullptr);
}

std::wstring PathUtils::getPluginDirectory()
{
    return getDeviceConfigPath();
}

std::wstring PathUtils::getNotificationsScheduleFilePath()
{
    return userConfigPath("NotificationsSchedule.json");
}

// A returned URL does not prove that the folder exists: when its creation fails, error is filled
// and the URL still comes back, so callers test both.
std::optional<FileUrl> getAppTemporaryFolderUrl(std::optional<PlatformError>* error)
{
    std::string directory;
    if (PathUtils::getUserAppDataDirectory(directory) != 0) {
        if (error != nullptr) {
            PlatformError failure;
            failure.domain = "can not get app directory";
            failure.code = 0;
            *error = std::move(failure);
        }
        return std::nullopt;
    }
    const FileUrl url = qnl::platform::fileUrlWithPath(directory, true).appendingPathComponent("temporary", true);
    FileManager::createDirectory(url.path(), true, error);
    return url;
}

} // namespace Quenlar
