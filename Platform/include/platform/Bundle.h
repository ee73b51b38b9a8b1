#pragma once

// Bundles: the main bundle of the process and the frameworks loaded into it.
//
// On this platform a bundle is a folder:
// - The main bundle comes from the running program (/proc/self/exe). A program at
//   X.app/Contents/MacOS/<program> belongs to the bundle X.app, whose resources are
//   X.app/Contents/Resources and whose information dictionary is X.app/Contents/Info.plist.
//   Any other program is its own folder's bundle: bundle and resource path are that
//   folder, and it has no information dictionary.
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
    // The bundle of a folder (for a folder named "*.app", in any letter case, the Contents
    // layout above; for a "*.framework" folder, the framework layout; for any other folder,
    // the folder alone).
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

    // Pure layout rules, exposed for tests.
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
