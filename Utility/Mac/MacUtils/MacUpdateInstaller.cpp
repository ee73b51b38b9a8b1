#include "UpdateInstaller.h"

#include "platform/DiskImage.h"
#include "platform/FileManager.h"
#include "platform/FileOpener.h"
#include "LogWriter.h"
#include "platform/PathText.h"
#include "PathUtils.h"
#include "PlatformString.h"
#include "platform/PrivilegedShell.h"
#include "platform/ProcessInfo.h"

#include <cstring>
#include <map>

using qnl::platform::FileUrl;
using qnl::platform::PlatformError;
using qnl::platform::PlatformString;

namespace {

const char* const kVolumeName = "Quenlar Software";
const char* const kPackageName = "Quenlar Software.pkg";
const char* const kStartSignature = "int Quenlar::SystemUtils::startInstallAndExitWithDMG(const std::string &, bool)";

void setError(std::optional<PlatformError>* error, const char* domain,
              std::map<std::string, std::string> userInfo = {})
{
    if (error == nullptr)
        return;
    PlatformError value;
    value.domain = domain;
    value.code = 0;
    value.userInfo = std::move(userInfo);
    *error = std::move(value);
}

FileUrl packageUrl(const FileUrl& mountRoot)
{
    return mountRoot.appendingPathComponent(kVolumeName, true).appendingPathComponent(kPackageName, false);
}

// One shell word, whatever the text holds: 'it'\''s' for it's.
std::string shellWord(const std::string& text)
{
    std::string word = "'";
    for (char c : text) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

// The body of a script string literal that reads back as text.
std::string scriptLiteral(const std::string& text)
{
    std::string literal;
    for (char c : text) {
        if (c == '\\' || c == '"')
            literal += '\\';
        literal += c;
    }
    return literal;
}

} // namespace

namespace Quenlar {
namespace SystemUtils {

FileUrl createUniqueTemporaryDirectory(std::optional<PlatformError>* error)
{
    const std::string base = qnl::platform::temporaryDirectory(); // ends in "/"
    const std::string unique = qnl::platform::globallyUniqueString();
    std::string path = base + unique;
    const std::optional<PlatformString> baseText = PlatformString::fromUTF8(base);
    const std::optional<PlatformString> uniqueText = PlatformString::fromUTF8(unique);
    if (baseText && uniqueText)
        path = qnl::platform::appendingPathComponent(*baseText, *uniqueText).utf8CString();
    const FileUrl url = qnl::platform::fileUrlWithPath(path, true);
    qnl::platform::FileManager::createDirectory(url.path(), true, error);
    return url;
}

void mountDMG(const std::string& imagePath, const FileUrl& mountRoot, std::optional<PlatformError>* error)
{
    // The tool is handed the path as a C string: it ends at the first NUL byte.
    const std::string path(imagePath.c_str());
    if (!PlatformString::fromUTF8(path)) {
        setError(error, "dmg attach error");
        return;
    }
    const qnl::platform::AttachResult result = qnl::platform::diskImageTool().attach(path, mountRoot.path());
    // An image that was not attached is a failure too: without this check a silent start
    // would answer success for an installer that can only fail.
    if (result.status != qnl::platform::AttachResult::Status::Attached)
        setError(error, "dmg attach error");
}

void runInstallerForVolumePath(const FileUrl& mountRoot, std::optional<PlatformError>* error)
{
    if (!qnl::platform::FileOpener::openFile(packageUrl(mountRoot).path()))
        setError(error, "Can't open 'Quenlar Software.pkg'");
}

void runSilentInstallerForVolumePath(const FileUrl& mountRoot, std::optional<PlatformError>* error)
{
    // Sent to the background, the installer's own start is not seen: a shell that cannot
    // find it would still end well, and the start be taken for done. The shell that is to run
    // it looks for it first (where it looks, under an elevation program, is that shell's
    // search path, not ours) and fails when it is not there.
    const std::string command = "command -v installer >/dev/null 2>&1 || { echo 'installer: not found' >&2; exit 127; }; "
                                "installer -package " +
                                shellWord(packageUrl(mountRoot).path()) + " -target / >/dev/null 2>&1 &";
    const std::string source = "do shell script \"" + scriptLiteral(command) + "\" with administrator privileges";
    std::map<std::string, std::string> errorInfo;
    if (!qnl::platform::PrivilegedShell::executeScript(source, &errorInfo))
        setError(error, "Can't launch silent update with applescript", std::move(errorInfo));
}

int startInstallAndExitWithDMG(const std::string& imagePath, bool interactive)
{
    std::optional<PlatformError> error;
    std::string folder;
    if (!PathUtils::getUniqueTemporaryFolder(folder) || !PlatformString::fromUTF8(folder)) {
        setError(&error, "Can't create unique temporary folder");
    } else {
        const FileUrl mountRoot = qnl::platform::fileUrlWithPath(folder, true);
        mountDMG(imagePath, mountRoot, &error);
        if (!error) {
            if (interactive)
                runInstallerForVolumePath(mountRoot, &error);
            else
                runSilentInstallerForVolumePath(mountRoot, &error);
            if (!error)
                return 0;
        }
    }
    const std::string message = "Dorvel update error: " + error->domain;
    LogWriter_error(message.c_str(), kStartSignature, "<>");
    return -1;
}

} // namespace SystemUtils
} // namespace Quenlar
