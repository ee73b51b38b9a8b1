#include "FileInfo.h"

#include "InternalMacFileInfo.h"
#include "Library.h"
#include "PathUtils.h"
#include "SystemInfo.h"
#include "SystemInfoInternal.h"

#include "platform/AsciiCase.h"
#include "platform/Bundle.h"
#include "platform/FileManager.h"
#include "platform/PathText.h"

using qnl::platform::Bundle;
using qnl::platform::PlatformString;

namespace {

// The plug-in's version export: no arguments, a NUL-terminated text owned by the plug-in.
using GetDllVersionFunction = const char* (*)();

// Immediate binding: a plug-in with unresolved symbols fails here, not in the middle of a
// later call.
constexpr int kLoadMode = 2;

std::optional<std::string> infoText(const Bundle& bundle, const char* key)
{
    const std::optional<qnl::platform::PropertyDictionary> info = bundle.infoDictionary();
    if (!info)
        return std::nullopt;
    return info->string(key);
}

} // namespace

std::optional<PlatformString> QnlMacFileInfo::getAppVersion(const PlatformString& path)
{
    const std::optional<Bundle> bundle = Bundle::atPath(path.utf8());
    if (!bundle)
        return std::nullopt;
    const std::optional<std::string> version = infoText(*bundle, "CFBundleVersion");
    if (!version || version->empty())
        return std::nullopt;
    return PlatformString::fromUTF8(*version);
}

std::optional<PlatformString> QnlMacFileInfo::getSoVersion(const PlatformString& path)
{
    // The path names a file: the loader searches its own folders for a name without "/" and
    // never the current folder, so such a name is handed over as the path it is.
    std::string file = path.utf8();
    if (file.find('/') == std::string::npos)
        file = "./" + file;
    SharedLibrary* library = LoadSharedLibrary(file, kLoadMode);
    if (library == nullptr)
        return std::nullopt;
    const auto function = reinterpret_cast<GetDllVersionFunction>(GetFunction(library, "QNL_GetDllVersion"));
    if (function == nullptr) {
        FreeSharedLibrary(library);
        return std::nullopt;
    }
    // The text belongs to the plug-in: copy it while the plug-in is still loaded.
    std::optional<PlatformString> version = PlatformString::fromCString(function());
    FreeSharedLibrary(library);
    if (!version || version->empty())
        return std::nullopt;
    return version;
}

namespace Quenlar {

std::string FileInfo::getFileVersion(const char* path, const char* defaultVersion)
{
    const std::string fallback = defaultVersion != nullptr ? defaultVersion : "";
    if (path == nullptr || path[0] == '\0')
        return fallback;
    const std::optional<PlatformString> text = PlatformString::fromCString(path);
    if (!text)
        return fallback;
    const PlatformString standardized = qnl::platform::standardizingPath(*text);
    if (!qnl::platform::FileManager::fileExists(standardized.utf8()))
        return fallback;
    const PlatformString extension = qnl::platform::pathExtension(standardized);
    std::optional<PlatformString> version;
    if (qnl::platform::equalsIgnoringAsciiCase(extension.utf8(), "app"))
        version = QnlMacFileInfo::getAppVersion(standardized);
    else if (qnl::platform::equalsIgnoringAsciiCase(extension.utf8(), "so"))
        version = QnlMacFileInfo::getSoVersion(standardized);
    else
        return fallback;
    return version ? version->utf8CString() : fallback;
}

void SystemInfo::getVarnickVersion(std::string& version, std::string defaultVersion)
{
    version = defaultVersion;
    std::string host;
    if (PathUtils::getVarnickHostPath(host) == 0)
        version = FileInfo::getFileVersion(host.c_str(), defaultVersion.c_str());
}

void SystemInfoInternal::getVarnickDisplayVersion(std::string& version, std::string defaultVersion)
{
    version = defaultVersion;
    std::string host;
    if (PathUtils::getVarnickHostPath(host) != 0)
        return;
    const std::optional<PlatformString> text = PlatformString::fromUTF8(host);
    if (!text)
        return;
    const std::optional<Bundle> bundle = Bundle::atPath(qnl::platform::standardizingPath(*text).utf8());
    if (!bundle)
        return;
    const std::optional<std::string> display = infoText(*bundle, "QNLDisplayVersion");
    if (display && !display->empty())
        version = *display;
}

} // namespace Quenlar
