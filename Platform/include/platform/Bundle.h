#pragma once

// Bundles: the main bundle of the process and the frameworks loaded into it.
//
// On this platform a bundle is a folder:
// - An application bundle is a folder named "<name>.app", ".app" in any letter case
//   ("Foo.APP" is one; a folder named ".app" alone, or "Foo.apps", is not). Its resources
//   are X.app/Contents/Resources and its information dictionary X.app/Contents/Info.plist.
// - The main bundle comes from the running program (/proc/self/exe). A program at
//   X.app/Contents/MacOS/<program> belongs to the application bundle X.app; "Contents" and
//   "MacOS" are taken as written, since those are the folders the layout above reads (on a
//   case-sensitive file system "X.app/contents" holds no "Contents/Info.plist"). Any other
//   program is its own folder's bundle: bundle and resource path are that folder, and it
//   has no information dictionary.
// - A loaded framework is the nearest folder named "*.framework" enclosing a loaded
//   shared object (its real path, symbolic links resolved); its information dictionary is
//   <framework>/Resources/Info.plist. Frameworks are listed in load order, each once.
//
// Nothing is cached: each call looks again. Thread-safe.

#include "PlatformString.h"
#include "platform/PropertyList.h"

#include <optional>
#include <string>
#include <vector>

namespace qnl::platform {

class Bundle {
public:
    // The main bundle; nullopt when the running program cannot be found.
    static std::optional<Bundle> main();
    // The bundle of a folder (for an application bundle's name, the Contents layout above;
    // for a "*.framework" folder, the framework layout; for any other folder, the folder
    // alone).
    // nullopt when no folder is there.
    static std::optional<Bundle> atPath(const std::string& path);
    // Loaded frameworks in load order, from the dynamic loader's list of shared objects (a
    // test gives another through Overrides::loadedObjects, Overrides.h).
    static std::vector<Bundle> loadedFrameworks();

    // UTF-8 paths.
    const std::string& bundlePath() const { return m_path; }
    const std::optional<std::string>& resourcePath() const { return m_resourcePath; }
    const std::optional<std::string>& infoPlistPath() const { return m_infoPath; }
    // nullopt when the bundle has no information dictionary (or it does not read).
    std::optional<PropertyDictionary> infoDictionary() const;

    // Pure layout rules: they read the text alone, never the file system.
    // Whether a folder of this name is an application bundle (see above).
    static bool isApplicationName(const std::string& folderName);
    // The application bundle that a program at this path belongs to; nullopt when the
    // program lives in none. The one rule for the main bundle and for naming a process.
    static std::optional<Bundle> applicationOfProgram(const std::string& programPath);
    // The main bundle of a program at this absolute path.
    static Bundle forExecutable(const std::string& executablePath);
    // The nearest enclosing "*.framework" folder of this absolute path, if any.
    static std::optional<std::string> enclosingFramework(const std::string& path);

private:
    std::string m_path;
    std::optional<std::string> m_resourcePath;
    std::optional<std::string> m_infoPath;
};

} // namespace qnl::platform
