#pragma once

// The file-system operations the library's path code needs, with the error values of
// PlatformError.h (domain "POSIX", code = errno, userInfo "path" and "description").
// An `error` argument may be null; a value is stored there only on failure.
// Thread-safe: every call works on the file system alone.

#include "FileUrl.h"
#include "PlatformError.h"

#include <ctime>
#include <optional>
#include <string>

namespace qnl::platform {

struct FileAttributes {
    enum class Type { Regular, Directory, SymbolicLink, Other };
    Type type = Type::Other;
    unsigned long long size = 0;
    std::time_t modificationTime = 0;
};

class FileManager {
public:
    // Whether an entry is there, following symbolic links (a dangling link is no entry).
    static bool fileExists(const std::string& path);
    static bool fileExists(const std::string& path, bool& isDirectory);
    // The entry itself, a symbolic link not followed; nullopt when there is none.
    static std::optional<FileAttributes> attributesOfItem(const std::string& path);
    // Creates the folder (and, when asked, its missing parents) with default permissions.
    // An existing folder is no failure; an existing entry of another kind is.
    static bool createDirectory(const std::string& path, bool withIntermediateDirectories,
                                std::optional<PlatformError>* error);
    // Copies a file, or a folder with its contents. Fails when the destination exists.
    static bool copyItem(const std::string& source, const std::string& destination,
                         std::optional<PlatformError>* error);
    // Removes the entry, with everything inside it for a folder. A missing entry fails.
    static bool removeItem(const std::string& path, std::optional<PlatformError>* error);
};

// A file URL of path; a relative path is taken from the current folder.
FileUrl fileUrlWithPath(const std::string& path, bool isDirectory);

// The system temporary folder, with a final "/": TMPDIR when it is an absolute path, else
// "/tmp/" (a relative TMPDIR counts as not set).
std::string temporaryDirectory();

} // namespace qnl::platform
