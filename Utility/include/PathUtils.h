#pragma once

// The suite's well-known folders and files.
//
// Install-relative paths come from the framework that hosts the library, located once
// when the library is loaded: "Varnex.framework" inside an application bundle (the
// application arrangement: paths resolve from the application's Contents folder), or
// "VarnexSDK.framework" / "VarnexSDKLite.framework" (the SDK arrangement: paths resolve
// from that framework). Per-user paths lie below the user application-data directory
// "~/Library/Application Support/Quenlar/<host name>", the host name being the main
// bundle's name, else the process name.
//
// Narrow paths are UTF-8, wide paths UTF-32. Getters that answer int always answer 0
// unless stated otherwise. None of these functions logs or caches; all may be called
// from any thread at any time.

#include "FileUrl.h"
#include "PlatformError.h"
#include "QnlExport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quenlar {

class QNL_EXPORT PathUtils {
public:
    // --- Install-relative paths (MacPathUtils.cpp) ---

    // The located framework's "Resources" folder ("/Resources" when none was located).
    static int getCommonAppDataDirectory(std::string& out);
    // The common application-data folder + "/QuenlarDevices.xml".
    static std::wstring getInstalledDevicesFileName();
    // The located framework + "/Resources/" (ending in "/").
    static int getVarnickPropFileDirectory(std::string& out);
    // SDK arrangement: the SDK framework + "/Resources". Otherwise out stays as it was:
    // clear it first to tell the two apart.
    static int getVarnickDllDirectory(std::wstring& out);
    // The folder that holds the application bundle (SDK: two levels above the framework).
    static int getVarnickInstallDirectory(std::wstring& out);
    // The application bundle (SDK: the folder that holds the framework).
    static int getVarnickHostPath(std::string& out);
    // Appends one entry, "<current path>/SoftphonePlugins", to list.
    static int getSoftphonePluginDirectoryList(std::vector<std::wstring>& list);
    static std::wstring getSoftphonePluginDirectory();
    // "<current path>/DevicePlugins".
    static std::wstring getDevicePluginDirectory();
    // getDevicePluginDirectory() + "/CsrHidDfu.so".
    static std::wstring getCsrHidDfuLibraryPath();
    // The main bundle's resource folder, whichever framework was located.
    static int getVarnickLanguagesDirectory(std::string& out);
    // The common application-data folder's regular file of that name when there is one,
    // else "<current path>/Resources/<name>" unchecked. Throws
    // boost::filesystem::filesystem_error when the first candidate cannot be examined for
    // another reason than a missing entry.
    static std::wstring getPathForResourceWithName(std::string name);
    // The common application-data folder joined with "Varnick.config".
    static std::wstring getDefaultConfigFilePath();
    // Copies the default configuration into place when it is missing there.
    static void copyDefaultConfigIfMissing();
    // There is no trusted-certificate file on this platform: always empty.
    static std::string getTrustedCertFile();

    // --- Per-user folders (MacUserPathUtils.cpp) ---

    // Sets out to the user application-data directory, creating it (and missing parents)
    // when nothing is there; any existing entry counts. 0, or 1 with out unchanged when it
    // cannot be made.
    static int getUserAppDataDirectory(std::string& out);
    // Removes the application temporary folder with all it holds (it is created first when
    // missing). True when nothing failed.
    static bool deleteQuenlarTemporaryFolder();
    // Creates a new folder inside the application temporary folder; out is its path, with
    // no final "/". False, out unchanged, when it cannot be made.
    static bool getUniqueTemporaryFolder(std::string& out);
    // Creates a new folder inside the system temporary folder.
    static bool getTemporaryPath(std::string& out);
    // A new "<UUID>.tmp" name in the system temporary folder; nothing is created.
    static bool getTemporaryFile(std::string& out);
    // "<user application-data directory>/Quenlar/VarnickUser.config"; empty when the
    // directory cannot be made.
    static std::wstring getUserConfigFilePath();
    // "<user application-data directory>/Quenlar"; empty when it cannot be made.
    static std::wstring getDeviceConfigPath();
    // The same as getDeviceConfigPath().
    static std::wstring getPluginDirectory();
    // "<user application-data directory>/Quenlar/NotificationsSchedule.json".
    static std::wstring getNotificationsScheduleFilePath();

    // --- Path texts (written out at the end of this header) ---

    // The bare file name of path, truncated to N - 1 bytes and NUL-terminated in buffer.
    // Answers 0.
    template <std::size_t N>
    static int getPathFilename(char (&buffer)[N], const char* path);

    // --- Theme files (MacAppFiles.cpp) ---
    // These only name the files; nothing here reads or writes them.

    // "<user application-data directory>/Quenlar/Varnex/Murmel", neither tested nor created
    // (only the user application-data directory is made when missing); the relative
    // "Quenlar/Varnex/Murmel" when that directory cannot be made.
    static std::wstring getThemesDirectory();
    // getThemesDirectory() joined with "murmeling.config".
    static std::wstring getThemesConfigFilePath();

    // --- Path and device-path helpers (MacDevicePath.cpp) ---

    // The size in bytes of a regular file (symbolic links followed), else 0: a missing
    // path, a folder, a FIFO or a device all answer 0. Throws
    // boost::filesystem::filesystem_error when the path cannot be examined for another
    // reason than a missing entry (a folder on the way without search permission, a loop of
    // links, a name too long), or the size query fails.
    static std::uint64_t getFileSize(std::string path);
    // The percent-escaped form of the path's UTF-8 text, up to its first NUL byte:
    // "/a b/\xC3\xA9" => "/a%20b/%C3%A9". Letters, digits, "/" and ":" stay as they are.
    // Empty for text that is not UTF-8. Nothing on disk is consulted.
    static std::string getShortPath(const std::string& path);
    // True when path begins with two backslashes or with "smb://" (exactly, case included).
    static bool isNetworkSharePath(const std::string& path);
};

// Defined in MacUserPathUtils.cpp.
// The application temporary folder, "<user application-data directory>/temporary", created
// when missing. nullopt when the user application-data directory cannot be made; when
// error is not null it then receives domain "can not get app directory", code 0. When the
// folder itself cannot be created the URL is still answered and error receives the
// platform's error. error is left untouched on success: reset it before the call.
QNL_EXPORT std::optional<qnl::platform::FileUrl>
getAppTemporaryFolderUrl(std::optional<qnl::platform::PlatformError>* error);

// Defined in MacDevicePath.cpp.
// Finds the first "vid_<hex>_pid_<hex>" in a device path (lower-case digits and names only,
// text up to its first NUL) and sets the two ids from it: L"usb#vid_012a_pid_c056#7" gives
// 0x012a and 0xc056, while L"hid#vid_012a&pid_c056" finds nothing. A longer hexadecimal group
// gives its low 16 bits. False, with both ids 0, when there is no match.
QNL_EXPORT bool get_vid_pid_from_device_path(const std::wstring& devicePath, unsigned short& vendorId,
                                             unsigned short& productId);

} // namespace Quenlar

// getPathFilename is instantiated in the caller, and public headers name no third-party
// type, so the last-element rule of Boost.Filesystem (version 3, POSIX) is spelled out here:
//   "/a/b.txt" => "b.txt", "a/b/" => ".", "/" => "/", "//net" => "//net", "a\\b" => "a\\b"
//   (a backslash is an ordinary character), "" => "".
template <std::size_t N>
int Quenlar::PathUtils::getPathFilename(char (&buffer)[N], const char* path)
{
    static_assert(N > 0, "the buffer needs room for the terminating NUL");
    std::size_t size = 0;
    while (path[size] != '\0')
        ++size;

    // Start of the last element.
    std::size_t pos = 0;
    if (size == 2 && path[0] == '/' && path[1] == '/') {
        pos = 0;
    } else if (size > 0 && path[size - 1] == '/') {
        pos = size - 1;
    } else {
        std::size_t last = size;
        for (std::size_t i = size; i > 0; --i)
            if (path[i - 1] == '/') {
                last = i - 1;
                break;
            }
        pos = (last == size || (last == 1 && path[0] == '/')) ? 0 : last + 1;
    }

    const char* name = path + pos;
    std::size_t length = size - pos;
    if (size > 0 && pos > 0 && path[pos] == '/') {
        // A trailing separator names "." unless it belongs to the root: "/", "///" or "//net/".
        std::size_t first = pos;
        while (first > 0 && path[first - 1] == '/')
            --first;
        bool root = first == 0;
        if (!root && first >= 3 && path[0] == '/' && path[1] == '/') {
            std::size_t next = 2;
            while (next < size && path[next] != '/')
                ++next;
            root = next == first;
        }
        if (!root) {
            name = ".";
            length = 1;
        }
    }

    const std::size_t count = length < N - 1 ? length : N - 1;
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = name[i];
    buffer[count] = '\0';
    return 0;
}
