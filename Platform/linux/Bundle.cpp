/*
 * Describes macOS-style bundles on Linux from paths alone: the bundle's folder, its resource
 * folder and, for applications and frameworks, an Info.plist. There are three ways in. main()
 * takes the running program's path to forExecutable, which looks for an application around it and
 * otherwise settles for the program's folder; atPath picks a layout from a folder's suffix;
 * loadedFrameworks climbs from each loaded object to the framework that holds it. Resource and
 * Info.plist paths are put together without looking whether anything is there; infoDictionary is
 * where the list gets read.
 */
#include "platform/Bundle.h"

#include "platform/AsciiCase.h"
#include "platform/Overrides.h"
#include "platform/Seam.h"

#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string_view>

namespace qnl::platform {
namespace {

// Plain constants only: the framework locator runs this code during load-time
// initialisation, before namespace-scope objects with constructors are built.
constexpr const char frameworkSuffix[] = ".framework";

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "/a/b/c" => "/a/b"; "/a" => "/"; "a" => "".
std::string parentOf(const std::string& path)
{
    std::string p = path;
    // Without this "/a/b/" would give "/a/b" instead of "/a". The size test leaves a lone "/"
    // whole, so the parent of "/" is "/" again, and loops that climb must stop there themselves.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

// The last component: "/a/b/" => "b", "a" => "a". For "/" the result is empty, since nothing
// follows the slash.
std::string nameOf(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool isDirectory(const std::string& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> dynamicLoaderObjects()
{
    std::vector<std::string> names;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            auto* out = static_cast<std::vector<std::string>*>(data);
            // The loader reports the main program with an empty name; it is left out of the list.
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                out->emplace_back(info->dlpi_name);
            // A value other than 0 would stop the iteration at this object.
            return 0;
        },
        &names);
    return names;
}

} // namespace

std::optional<PropertyDictionary> Bundle::infoDictionary() const
{
    if (!m_infoPath)
        return std::nullopt;
    return readDictionaryFile(*m_infoPath);
}

// ".app" in any letter case: a bundle's kind goes by its layout, not by how its name is
// written ("Foo.APP" is an application too). A name must come before it: ".app" alone is
// a hidden folder, not an application.
bool Bundle::isApplicationName(const std::string& folderName)
{
    // sizeof counts the closing NUL, so this is 4. The length test has to come before substr,
    // because for a shorter name the subtraction would wrap around.
    constexpr std::size_t suffixLength = sizeof(".app") - 1;
    return folderName.size() > suffixLength
        && equalsIgnoringAsciiCase(std::string_view(folderName).substr(folderName.size() - suffixLength), ".app");
}

std::optional<Bundle> Bundle::applicationOfProgram(const std::string& programPath)
{
    const std::string macos = parentOf(programPath);
    const std::string contents = parentOf(macos);
    std::string app = parentOf(contents);
    // "/a/X.app/Contents/MacOS/X" gives "/a/X.app/Contents/MacOS", "/a/X.app/Contents" and
    // "/a/X.app" in turn. Letter case is ignored for the ".app" suffix but not for "MacOS" and
    // "Contents".
    if (nameOf(macos) != "MacOS" || nameOf(contents) != "Contents" || !isApplicationName(nameOf(app)))
        return std::nullopt;
    // As atPath names it: "/a/X.app//Contents/..." is the bundle "/a/X.app".
    while (app.size() > 1 && app.back() == '/')
        app.pop_back();
    Bundle bundle;
    bundle.m_path = app;
    bundle.m_resourcePath = contents + "/Resources";
    bundle.m_infoPath = contents + "/Info.plist";
    return bundle;
}

Bundle Bundle::forExecutable(const std::string& executablePath)
{
    if (std::optional<Bundle> application = applicationOfProgram(executablePath))
        return std::move(*application);
    Bundle bundle;
    bundle.m_path = parentOf(executablePath);
    bundle.m_resourcePath = bundle.m_path;
    return bundle;
}

std::optional<Bundle> Bundle::main()
{
    const std::string link = Seam::path("/proc/self/exe");
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    // readlink writes no NUL and cuts a long target silently, so a result that fills the whole
    // buffer may be incomplete and counts as a failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
        return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    if (target.front() != '/')
        return std::nullopt;
    return forExecutable(target);
}

std::optional<Bundle> Bundle::atPath(const std::string& path)
{
    if (path.empty() || !isDirectory(path))
        return std::nullopt;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    Bundle bundle;
    bundle.m_path = p;
    if (isApplicationName(nameOf(p))) {
        bundle.m_resourcePath = p + "/Contents/Resources";
        bundle.m_infoPath = p + "/Contents/Info.plist";
    } else if (endsWith(nameOf(p), frameworkSuffix)) {
        // A framework keeps its Info.plist inside Resources, while an application keeps it beside
        // Resources. The framework suffix is compared exactly: "X.Framework" is treated as a plain
        // folder.
        bundle.m_resourcePath = p + "/Resources";
        bundle.m_infoPath = p + "/Resources/Info.plist";
    } else {
        bundle.m_resourcePath = p;
    }
    return bundle;
}

std::optional<std::string> Bundle::enclosingFramework(const std::string& path)
{
    // Starts at the parent, so path itself is never taken for the framework. The innermost one
    // wins: "/A.framework/Frameworks/B.framework/B" gives "/A.framework/Frameworks/B.framework".
    for (std::string folder = parentOf(path); !folder.empty() && folder != "/"; folder = parentOf(folder)) {
        if (endsWith(nameOf(folder), frameworkSuffix))
            return folder;
    }
    return std::nullopt;
}

std::vector<Bundle> Bundle::loadedFrameworks()
{
    const std::function<std::vector<std::string>()>& source = overrides().loadedObjects;
    const std::vector<std::string> objects = source ? source() : dynamicLoaderObjects();
    std::vector<Bundle> frameworks;
    std::set<std::string> seen;
    for (const std::string& name : objects) {
        // Symbolic links are resolved first, so that one framework reached by different links has
        // one path in the set below. A name with no file behind it is skipped.
        char* real = ::realpath(name.c_str(), nullptr);
        if (real == nullptr)
            continue;
        const std::string resolved = real;
        std::free(real);
        std::optional<std::string> framework = enclosingFramework(resolved);
        // Several libraries of one framework give a single bundle, at the place of the first of
        // them.
        if (!framework || !seen.insert(*framework).second)
            continue;
        Bundle bundle;
        bundle.m_path = *framework;
        bundle.m_resourcePath = *framework + "/Resources";
        bundle.m_infoPath = *framework + "/Resources/Info.plist";
        frameworks.push_back(std::move(bundle));
    }
    return frameworks;
}

} // namespace qnl::platform
