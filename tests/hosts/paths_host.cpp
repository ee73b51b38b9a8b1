// Prints what the path functions answer in this process, one "key=value" line each.
//
//   paths_host install            install-relative paths and the framework located
//   paths_host resource NAME      getPathForResourceWithName(NAME)
//   paths_host copyconfig         runs copyDefaultConfigIfMissing
//   paths_host user               per-user, temporary and configuration folders
//   paths_host delete             deleteQuenlarTemporaryFolder
//   paths_host nullerror          getAppTemporaryFolderUrl(nullptr)

#include "Converter.h"
#include "PathUtils.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

void show(const std::string& key, const std::string& value)
{
    std::cout << key << "=" << value << "\n";
}

// Wide answers go out as UTF-8 through the overload above, so all output has one encoding.
void show(const std::string& key, const std::wstring& value)
{
    show(key, Converter::ConvertToUTF8String(value));
}

// Asks the dynamic linker which loaded file holds one of the path functions, which tells a test
// which library the answers come from. Gives "?" when the linker cannot say.
std::string libraryPath()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&Quenlar::PathUtils::getDevicePluginDirectory), &info) == 0 ||
        info.dli_fname == nullptr)
        return "?";
    // With a null buffer, realpath allocates the result, which is freed below. If it fails, the
    // name reported by the linker is used as it is; free accepts the null pointer.
    char* real = ::realpath(info.dli_fname, nullptr);
    std::string path = real ? real : info.dli_fname;
    std::free(real);
    return path;
}

void install()
{
    using Quenlar::PathUtils;
    show("library", libraryPath());
    // The marker shows whether a call wrote to its output at all. It is set again before each
    // later call, otherwise an untouched output would repeat the previous answer.
    std::string narrow = "<unchanged>";
    // The result code and the text are printed in separate statements so that the call has
    // finished before its output is read.
    show("common.rc", std::to_string(PathUtils::getCommonAppDataDirectory(narrow)));
    show("common", narrow);
    show("devices", PathUtils::getInstalledDevicesFileName());
    narrow = "<unchanged>";
    PathUtils::getVarnickPropFileDirectory(narrow);
    show("prop", narrow);
    std::wstring wide = L"<unchanged>";
    show("dll.rc", std::to_string(PathUtils::getVarnickDllDirectory(wide)));
    show("dll", wide);
    wide = L"<unchanged>";
    PathUtils::getVarnickInstallDirectory(wide);
    show("install", wide);
    narrow = "<unchanged>";
    PathUtils::getVarnickHostPath(narrow);
    show("host", narrow);
    // Two entries are put in first so that the count tells adding from replacing: 3 means that one
    // entry was added, 1 that the list was replaced by a single one.
    std::vector<std::wstring> list{L"first", L"second"};
    PathUtils::getSoftphonePluginDirectoryList(list);
    show("softphone.count", std::to_string(list.size()));
    show("softphone.last", list.back());
    show("softphone", PathUtils::getSoftphonePluginDirectory());
    show("deviceplugins", PathUtils::getDevicePluginDirectory());
    show("csrhiddfu", PathUtils::getCsrHidDfuLibraryPath());
    narrow = "<unchanged>";
    PathUtils::getVarnickLanguagesDirectory(narrow);
    show("languages", narrow);
    show("defaultconfig", PathUtils::getDefaultConfigFilePath());
    show("trustedcert", PathUtils::getTrustedCertFile());
}

// The domain, code and userinfo lines appear only after "error=yes". Of the user info only the
// number of entries is printed, not its content.
void printError(const std::optional<qnl::platform::PlatformError>& error)
{
    show("error", error ? "yes" : "no");
    if (error) {
        show("error.domain", error->domain);
        show("error.code", std::to_string(error->code));
        show("error.userinfo", std::to_string(error->userInfo.size()));
    }
}

void user()
{
    using Quenlar::PathUtils;
    std::string narrow = "<unchanged>";
    show("appdata.rc", std::to_string(PathUtils::getUserAppDataDirectory(narrow)));
    show("appdata", narrow);
    // Starts empty, so "error=no" means that the call did not report one. The URL and the error
    // are printed independently, which lets a test check that they agree.
    std::optional<qnl::platform::PlatformError> error;
    const std::optional<qnl::platform::FileUrl> url = Quenlar::getAppTemporaryFolderUrl(&error);
    show("tempurl", url ? url->path() : "<nil>");
    // Three answers are possible: "yes" or "no" for a URL that exists, "<nil>" when there is none.
    show("tempurl.dir", url ? (url->isDirectory() ? "yes" : "no") : "<nil>");
    printError(error);
    // Each of the three functions is called twice in the same process, so a test can compare the
    // two answers. The success flag is printed beside the text because a failed call may leave
    // "<unchanged>" there.
    for (const char* key : {"unique1", "unique2"}) {
        narrow = "<unchanged>";
        const bool ok = PathUtils::getUniqueTemporaryFolder(narrow);
        show(std::string(key) + ".ok", ok ? "true" : "false");
        show(key, narrow);
    }
    for (const char* key : {"temppath1", "temppath2"}) {
        narrow = "<unchanged>";
        const bool ok = PathUtils::getTemporaryPath(narrow);
        show(std::string(key) + ".ok", ok ? "true" : "false");
        show(key, narrow);
    }
    for (const char* key : {"tempfile1", "tempfile2"}) {
        narrow = "<unchanged>";
        const bool ok = PathUtils::getTemporaryFile(narrow);
        show(std::string(key) + ".ok", ok ? "true" : "false");
        show(key, narrow);
    }
    show("userconfig", PathUtils::getUserConfigFilePath());
    show("deviceconfig", PathUtils::getDeviceConfigPath());
    show("plugins", PathUtils::getPluginDirectory());
    show("notifications", PathUtils::getNotificationsScheduleFilePath());
}

} // namespace

// Only the first argument selects the command, and with no argument the install paths are printed.
// Exit status 2 means that no command matched.
int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "install";
    if (command == "install") {
        install();
    } else if (command == "resource" && argc > 2) {
        show("resource", Quenlar::PathUtils::getPathForResourceWithName(argv[2]));
    } else if (command == "copyconfig") {
        Quenlar::PathUtils::copyDefaultConfigIfMissing();
        // Printed as soon as the call returns; it says nothing about whether a file was copied.
        show("copied", "done");
    } else if (command == "user") {
        user();
    } else if (command == "delete") {
        // The deletion itself runs here, while the argument for show is being worked out.
        show("delete", Quenlar::PathUtils::deleteQuenlarTemporaryFolder() ? "true" : "false");
    } else if (command == "nullerror") {
        // Passes no place for the error, where user() passes one. Reaching the output line shows
        // that the call returned without it.
        const std::optional<qnl::platform::FileUrl> url = Quenlar::getAppTemporaryFolderUrl(nullptr);
        show("tempurl", url ? url->path() : "<nil>");
    } else {
        // Goes to the error stream, so standard output holds "key=value" lines only. "resource"
        // without a NAME ends here too.
        std::cerr << "unknown command\n";
        return 2;
    }
    return 0;
}
