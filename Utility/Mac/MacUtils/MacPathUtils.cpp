/*
 * Works out the folders and files that belong to the framework and its host application. A single
 * static locator scans the loaded frameworks once, at load time, and the path methods build on
 * what it found. Some start from the framework's own path, others from getCurrentPath(), which is
 * that same path in the SDK case and otherwise a folder of the main bundle. Paths are plain text
 * put together on each call, and only the resource lookup and the config copy touch the file
 * system.
 */
#include "PathUtils.h"

#include "platform/Bundle.h"
#include "Converter.h"
#include "cpp/JoinedPath.h"
#include "platform/FileManager.h"
#include "MacHelperUtils.h"
#include "MacHelperUtilsInternal.h"
#include "platform/PathText.h"
#include "QnlInitOrder.h"
#include "VarnickFrameworkUtil.h"

#include <boost/filesystem.hpp>

using qnl::platform::Bundle;
using qnl::platform::PlatformString;

// Stops at the first loaded framework that matches and keeps its path. A match on the suite name
// leaves m_sdk false, and so does finding nothing.
VarnickFrameworkUtil::VarnickFrameworkUtil() : m_sdk(false)
{
    // Suffix tests on the whole text, in this order; the load order of the frameworks
    // decides which one wins, not the order of the names.
    const std::optional<PlatformString> suite = PlatformString::fromUTF8("Varnex.framework");
    const std::optional<PlatformString> sdk = PlatformString::fromUTF8("VarnexSDK.framework");
    const std::optional<PlatformString> sdkLite = PlatformString::fromUTF8("VarnexSDKLite.framework");
    for (const Bundle& framework : Bundle::loadedFrameworks()) {
        const std::optional<PlatformString> path = PlatformString::fromUTF8(framework.bundlePath());
        if (!path)
            continue;
        // Cannot catch the SDK names: "VarnexSDK.framework" has "SDK" between "Varnex" and
        // ".framework", so it does not end in the suite name.
        if (path->hasSuffix(*suite)) {
            MacHelperUtils::ConvertNSStringToWString(path, m_frameworkPath);
            break;
        }
        if (path->hasSuffix(*sdk) || path->hasSuffix(*sdkLite)) {
            m_sdk = true;
            MacHelperUtils::ConvertNSStringToWString(path, m_frameworkPath);
            break;
        }
    }
}

VarnickFrameworkUtil::~VarnickFrameworkUtil() = default;

// Outside the SDK case this is the folder above the main bundle's resources: for
// "/Applications/X.app/Contents/Resources" it is "/Applications/X.app/Contents". The result is
// empty when there is no main bundle, no resource path, or no platform string for it.
std::wstring VarnickFrameworkUtil::getCurrentPath() const
{
    if (m_sdk)
        return m_frameworkPath;
    std::wstring current;
    const std::optional<Bundle> main = Bundle::main();
    if (!main || !main->resourcePath())
        return current;
    const std::optional<PlatformString> above = PlatformString::fromUTF8(*main->resourcePath() + "/..");
    if (!above)
        return current;
    MacHelperUtils::ConvertNSStringToWString(qnl::platform::standardizingPath(*above), current);
    return current;
}

void VarnickFrameworkUtil::copyDefaultConfigIfMissing(const std::wstring& source,
                                                      const std::wstring& destination) const
{
    const std::optional<PlatformString> from = MacHelperUtils::ConvertWStringToNSString(source);
    const std::optional<PlatformString> to = MacHelperUtils::ConvertWStringToNSString(destination);
    if (!from || !to)
        return;
    // An existing destination is never overwritten, so settings already in place survive.
    if (!qnl::platform::FileManager::fileExists(to->utf8()))
        qnl::platform::FileManager::copyItem(from->utf8(), to->utf8(), nullptr);
}

namespace {

// Built after every other load-time static of the library.
VarnickFrameworkUtil __g_varnickUtil QNL_INIT_ORDER(QNL_INIT_LOCATOR);

// The framework's "Resources" folder, narrow.
std::string commonAppDataFolder()
{
    return Converter::ConvertToUTF8String(__g_varnickUtil.frameworkPath() + L"/Resources");
}

} // namespace

namespace Quenlar {

int PathUtils::getCommonAppDataDirectory(std::string& out)
{
    out = commonAppDataFolder();
    return 0;
}

// The folder comes back as UTF-8 and is widened again here, since this method answers in wide
// text.
std::wstring PathUtils::getInstalledDevicesFileName()
{
    return Converter::ConvertUTF8ToWString(commonAppDataFolder()) + L"/QuenlarDevices.xml";
}

// Unlike getCommonAppDataDirectory, the result ends in a slash, so a file name can be appended
// directly.
int PathUtils::getVarnickPropFileDirectory(std::string& out)
{
    out = Converter::ConvertToUTF8String(__g_varnickUtil.frameworkPath() + L"/Resources/");
    return 0;
}

// Writes out only in the SDK case; otherwise the caller's value stays and the answer is still 0,
// so set out beforehand.
int PathUtils::getVarnickDllDirectory(std::wstring& out)
{
    if (__g_varnickUtil.isSdk())
        out = __g_varnickUtil.getCurrentPath() + L"/Resources";
    return 0;
}

// Goes two levels above the current path: "/Applications/X.app/Contents" leads to "/Applications".
// If the text has no platform string, out keeps the form ending in "/../..".
int PathUtils::getVarnickInstallDirectory(std::wstring& out)
{
    out = __g_varnickUtil.getCurrentPath() + L"/../..";
    const std::optional<PlatformString> text = MacHelperUtils::ConvertWStringToNSString(out);
    if (text)
        MacHelperUtils::ConvertNSStringToWString(qnl::platform::standardizingPath(*text), out);
    return 0;
}

// One level above the current path, "/Applications/X.app" in the same example. Here a failed
// conversion leaves the caller's value in out, because the joined text is held in a local.
int PathUtils::getVarnickHostPath(std::string& out)
{
    const std::string above = Converter::ConvertToUTF8String(__g_varnickUtil.getCurrentPath()) + "/..";
    const std::optional<PlatformString> text = PlatformString::fromUTF8(above);
    if (text)
        MacHelperUtilsInternal::ConvertNSStringToString(qnl::platform::standardizingPath(*text), out);
    return 0;
}

// Appends without clearing, so entries already in the list stay ahead of the new one.
int PathUtils::getSoftphonePluginDirectoryList(std::vector<std::wstring>& list)
{
    list.push_back(__g_varnickUtil.getCurrentPath() + L"/SoftphonePlugins");
    return 0;
}

// Starts from a fresh list, which makes the front entry the one just added.
std::wstring PathUtils::getSoftphonePluginDirectory()
{
    std::vector<std::wstring> list;
    getSoftphonePluginDirectoryList(list);
    return list.empty() ? std::wstring() : list.front();
}

std::wstring PathUtils::getDevicePluginDirectory()
{
    return __g_varnickUtil.getCurrentPath() + L"/DevicePlugins";
}

std::wstring PathUtils::getCsrHidDfuLibraryPath()
{
    return getDevicePluginDirectory() + L"/CsrHidDfu.so";
}

// Uses the main bundle's resource folder directly, not the locator, so the SDK case makes no
// difference. Without such a folder out is left as it was.
int PathUtils::getVarnickLanguagesDirectory(std::string& out)
{
    const std::optional<Bundle> main = Bundle::main();
    if (main && main->resourcePath())
        MacHelperUtilsInternal::ConvertNSStringToString(PlatformString::fromUTF8(*main->resourcePath()), out);
    return 0;
}

// Looks in the framework's resources first and falls back to "Resources" under the current path.
// The fallback is returned without a check, so a non-empty answer does not prove that the file
// exists.
std::wstring PathUtils::getPathForResourceWithName(std::string name)
{
    const std::string first = qnl::joinedPath(commonAppDataFolder(), name);
    // Throws for failures other than a missing entry, as documented.
    if (boost::filesystem::is_regular_file(boost::filesystem::status(first)))
        return Converter::ConvertUTF8ToWString(first);
    const std::string current = Converter::ConvertToUTF8String(__g_varnickUtil.getCurrentPath());
    return Converter::ConvertUTF8ToWString(qnl::joinedPath(current, "Resources/" + name));
}

std::wstring PathUtils::getDefaultConfigFilePath()
{
    return Converter::ConvertUTF8ToWString(qnl::joinedPath(commonAppDataFolder(), "Varnick.config"));
}

void PathUtils::copyDefaultConfigIfMissing()
{
    const std::wstring source = Converter::ConvertUTF8ToWString(qnl::joinedPath(commonAppDataFolder(), "Varnick.config"));
    __g_varnickUtil.copyDefaultConfigIfMissing(source, getDefaultConfigFilePath());
}

std::string PathUtils::getTrustedCertFile()
{
    return std::string();
}

} // namespace Quenlar
