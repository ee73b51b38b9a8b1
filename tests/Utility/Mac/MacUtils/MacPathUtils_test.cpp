#include "platform/Bundle.h"
#include "Converter.h"
#include "PathLayout.h"
#include "TestUtils.h"
#include "VarnickFrameworkUtil.h"
#include "ScopedOverrides.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

namespace fs = boost::filesystem;
using qnl::test::Answers;
using qnl::test::TempDir;

namespace {

// --- The locator over a given list of loaded objects ---

struct LocatorCase {
    const char* name;
    std::vector<std::string> frameworks; // folders, in load order, each holding lib.so
    int located;                         // index into frameworks, -1 for none
    bool sdk;
};

void PrintTo(const LocatorCase& c, std::ostream* out)
{
    *out << c.name;
}

class FrameworkLocator : public ::testing::TestWithParam<LocatorCase> {
protected:
    qnl::test::ScopedOverrides overrides;
};

TEST_P(FrameworkLocator, TakesTheFirstMatchingFrameworkInLoadOrder)
{
    const LocatorCase& c = GetParam();
    TempDir root;
    // The list starts with a path that does not exist, which the locator has to pass over without
    // failing.
    std::vector<std::string> objects{root / "not/there.so"};
    for (const std::string& framework : c.frameworks) {
        qnl::test::writeFile(root / framework + "/lib.so", "x");
        objects.push_back(root / framework + "/lib.so");
    }
    // The list is captured by copy because the overrides belong to the fixture and outlive this
    // function's local variables.
    overrides->loadedObjects = [objects] { return objects; };
    const VarnickFrameworkUtil locator;
    // The index is used only when it is not negative; -1 stands for an empty path. For "Suite",
    // index 1 gives the Varnex.framework folder below the temporary root.
    const std::string expected = c.located < 0 ? "" : root / c.frameworks[static_cast<std::size_t>(c.located)];
    EXPECT_EQ(expected, Converter::ConvertToUTF8String(locator.frameworkPath()));
    EXPECT_EQ(c.sdk, locator.isSdk());
    if (c.sdk) {
        EXPECT_EQ(locator.frameworkPath(), locator.getCurrentPath());
    }
}

// The two mixed cases hold the same kinds of framework in opposite order, and the first one wins
// each time. "OtherVarnex.framework" is found because only the end of the folder name is compared,
// while a different case of letters finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameworkLocator,
    ::testing::Values(
        LocatorCase{"NoFrameworks", {}, -1, false},
        LocatorCase{"UnrelatedOnly", {"a/Other.framework", "b/lib"}, -1, false},
        LocatorCase{"Suite", {"a/Other.framework", "A.app/Contents/Frameworks/Varnex.framework"}, 1, false},
        LocatorCase{"Sdk", {"H.app/Contents/Frameworks/VarnexSDK.framework"}, 0, true},
        LocatorCase{"SdkLite", {"H.app/Contents/Frameworks/VarnexSDKLite.framework"}, 0, true},
        LocatorCase{"SdkBeforeSuite", {"x/VarnexSDK.framework", "y/Varnex.framework"}, 0, true},
        LocatorCase{"SuiteBeforeSdk", {"y/Varnex.framework", "x/VarnexSDKLite.framework"}, 0, false},
        LocatorCase{"SuffixNotComponent", {"x/OtherVarnex.framework"}, 0, false},
        LocatorCase{"CaseMatters", {"x/varnex.framework", "x/VARNEXSDK.framework"}, -1, false},
        LocatorCase{"NonAscii", {"Pr\xC3\xBC" "fung \xCE\xA9/\xC3\x9C.app/Contents/Frameworks/Varnex.framework"}, 0,
                    false}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A library below Versions/A belongs to the framework folder that encloses it.
TEST(FrameworkLocatorNesting, NestedLibraryLocatesEnclosingFramework)
{
    TempDir root;
    qnl::test::writeFile(root / "Varnex.framework/Versions/A/lib.so", "x");
    const std::string object = root / "Varnex.framework/Versions/A/lib.so";
    qnl::test::ScopedOverrides overrides;
    overrides->loadedObjects = [object] { return std::vector<std::string>{object}; };
    const VarnickFrameworkUtil locator;
    // The path stops at the framework folder; the Versions/A part between it and the library is
    // dropped.
    EXPECT_EQ(root / "Varnex.framework", Converter::ConvertToUTF8String(locator.frameworkPath()));
}

// --- Real layouts: the host program in a bundle, the library copied into a framework ---

struct Layout {
    std::string program;
    std::string root;
};

// Both parts go below Contents: for "A.app" and "lib" the program lies in A.app/Contents/MacOS and
// the library in A.app/Contents/lib. The library folder decides whether a framework can be located
// at all.
Layout appLayout(const TempDir& dir, const std::string& app, const std::string& libraryFolder)
{
    Layout layout;
    layout.root = dir.path();
    layout.program = qnl::test::installHost(dir / app + "/Contents/MacOS");
    qnl::test::installLibrary(dir / app + "/Contents/" + libraryFolder);
    return layout;
}

// The tests read the answers with at(), which throws for a missing key, so an answer the host did
// not give fails the test instead of passing as empty.
Answers install(const Layout& layout, const std::map<std::string, std::optional<std::string>>& env = {})
{
    return qnl::test::runHost(layout.program, {"install"}, env);
}

TEST(PathLayouts, ApplicationArrangement)
{
    TempDir dir;
    const Layout layout = appLayout(dir, "Applications/A.app", "Frameworks/Varnex.framework");
    const std::string app = dir / "Applications/A.app";
    const std::string framework = app + "/Contents/Frameworks/Varnex.framework";
    const Answers a = install(layout);
    EXPECT_EQ(framework + "/" + QNL_LIBRARY_SONAME, a.at("library"));
    EXPECT_EQ("0", a.at("common.rc"));
    EXPECT_EQ(framework + "/Resources", a.at("common"));
    EXPECT_EQ(framework + "/Resources/QuenlarDevices.xml", a.at("devices"));
    // This path ends in a slash and the one for "common" does not; both are compared as plain
    // text, so the difference is part of what is checked.
    EXPECT_EQ(framework + "/Resources/", a.at("prop"));
    EXPECT_EQ("0", a.at("dll.rc"));
    // The call reports success yet leaves its output untouched for this framework; a path is
    // expected only with the SDK frameworks.
    EXPECT_EQ("<unchanged>", a.at("dll"));
    // The install path is the folder that holds the application, one level above the bundle given
    // as host.
    EXPECT_EQ(dir / "Applications", a.at("install"));
    EXPECT_EQ(app, a.at("host"));
    EXPECT_EQ("3", a.at("softphone.count"));
    // The last of the three softphone folders is also the one expected under "softphone".
    EXPECT_EQ(app + "/Contents/SoftphonePlugins", a.at("softphone.last"));
    EXPECT_EQ(app + "/Contents/SoftphonePlugins", a.at("softphone"));
    EXPECT_EQ(app + "/Contents/DevicePlugins", a.at("deviceplugins"));
    EXPECT_EQ(app + "/Contents/DevicePlugins/CsrHidDfu.so", a.at("csrhiddfu"));
    EXPECT_EQ(app + "/Contents/Resources", a.at("languages"));
    EXPECT_EQ(framework + "/Resources/Varnick.config", a.at("defaultconfig"));
    EXPECT_EQ("", a.at("trustedcert"));
}

struct SdkCase {
    const char* name;
    const char* framework;
};

void PrintTo(const SdkCase& c, std::ostream* out)
{
    *out << c.name;
}

class PathLayoutsSdk : public ::testing::TestWithParam<SdkCase> {};

TEST_P(PathLayoutsSdk, ResolvesFromTheSdkFramework)
{
    TempDir dir;
    const std::string frameworkName = GetParam().framework;
    const Layout layout = appLayout(dir, "Applications/H.app", "Frameworks/" + frameworkName);
    const std::string app = dir / "Applications/H.app";
    const std::string framework = app + "/Contents/Frameworks/" + frameworkName;
    const Answers a = install(layout);
    EXPECT_EQ(framework + "/" + QNL_LIBRARY_SONAME, a.at("library"));
    EXPECT_EQ(framework + "/Resources", a.at("common"));
    EXPECT_EQ(framework + "/Resources/", a.at("prop"));
    EXPECT_EQ(framework + "/Resources", a.at("dll"));
    // With an SDK framework these two paths are counted from the framework, not from the bundle:
    // host is the folder that holds the framework and install is the one above it. The plug-in
    // folders move into the framework too, while languages stay with the application.
    EXPECT_EQ(app + "/Contents/Frameworks", a.at("host"));
    EXPECT_EQ(app + "/Contents", a.at("install"));
    EXPECT_EQ(framework + "/DevicePlugins", a.at("deviceplugins"));
    EXPECT_EQ(framework + "/SoftphonePlugins", a.at("softphone"));
    EXPECT_EQ(app + "/Contents/Resources", a.at("languages"));
}

INSTANTIATE_TEST_SUITE_P(Frameworks, PathLayoutsSdk,
                         ::testing::Values(SdkCase{"Sdk", "VarnexSDK.framework"},
                                           SdkCase{"SdkLite", "VarnexSDKLite.framework"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(PathLayouts, NoFrameworkLocated)
{
    TempDir dir;
    const Layout layout = appLayout(dir, "A.app", "lib");
    const std::string app = dir / "A.app";
    const Answers a = install(layout);
    EXPECT_EQ(app + "/Contents/lib/" + QNL_LIBRARY_SONAME, a.at("library"));
    // No framework means an empty framework path, and the fixed endings are appended to it all the
    // same, which leaves paths that start at the root folder.
    EXPECT_EQ("/Resources", a.at("common"));
    EXPECT_EQ("/Resources/", a.at("prop"));
    EXPECT_EQ("/Resources/QuenlarDevices.xml", a.at("devices"));
    EXPECT_EQ("/Resources/Varnick.config", a.at("defaultconfig"));
    EXPECT_EQ("<unchanged>", a.at("dll"));
    // Host, install and plug-in paths do not need a framework here; they come from where the
    // program lies.
    EXPECT_EQ(app, a.at("host"));
    EXPECT_EQ(dir.path(), a.at("install"));
    EXPECT_EQ(app + "/Contents/DevicePlugins", a.at("deviceplugins"));
}

TEST(PathLayouts, UnbundledProgramIsItsFolder)
{
    TempDir dir;
    const std::string program = qnl::test::installHost(dir / "opt/bin");
    qnl::test::installLibrary(dir / "opt/bin");
    const Answers a = qnl::test::runHost(program, {"install"});
    EXPECT_EQ("/Resources", a.at("common"));
    EXPECT_EQ(dir / "opt/bin", a.at("languages"));
    EXPECT_EQ(dir / "opt/DevicePlugins", a.at("deviceplugins"));
    // The host path lies two levels above the program's folder, just as A.app lies two levels
    // above Contents/MacOS. From opt/bin that leads to the temporary folder, and the plug-ins land
    // beside bin, in opt.
    EXPECT_EQ(dir.path(), a.at("host"));
}

TEST(PathLayouts, NonAsciiFrameworkPathSurvivesEveryForm)
{
    TempDir dir;
    // The literal is split after \xBC because a hex escape takes in every hex digit that follows,
    // and the "f" of "fung" is one. The name also holds a four-byte UTF-8 character, which needs
    // two units in UTF-16, so a conversion that handles only single units would damage it.
    const std::string app = dir / "Pr\xC3\xBC" "fung \xCE\xA9/\xC3\x9Cn\xC3\xAF \xF0\x9F\x8E\xA7.app";
    // appLayout puts the temporary folder in front itself, so that folder and the slash after it
    // are cut off here.
    const Layout layout = appLayout(dir, app.substr(dir.path().size() + 1), "Frameworks/Varnex.framework");
    const std::string framework = app + "/Contents/Frameworks/Varnex.framework";
    const Answers a = install(layout);
    EXPECT_EQ(framework + "/Resources", a.at("common"));
    EXPECT_EQ(framework + "/Resources/QuenlarDevices.xml", a.at("devices"));
    EXPECT_EQ(framework + "/Resources/", a.at("prop"));
    EXPECT_EQ(framework + "/Resources/Varnick.config", a.at("defaultconfig"));
    EXPECT_EQ(app, a.at("host"));
    EXPECT_EQ(dir / "Pr\xC3\xBC" "fung \xCE\xA9", a.at("install"));
    EXPECT_EQ(app + "/Contents/DevicePlugins", a.at("deviceplugins"));
    EXPECT_EQ(app + "/Contents/Resources", a.at("languages"));
}

// Another framework loaded ahead of the library wins: load order decides.
struct OrderCase {
    const char* name;
    const char* libraryFramework;
    const char* firstFramework;
    bool sdk;
};

void PrintTo(const OrderCase& c, std::ostream* out)
{
    *out << c.name;
}

class PathLayoutsLoadOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PathLayoutsLoadOrder, FirstLoadedFrameworkIsLocated)
{
    const OrderCase& c = GetParam();
    TempDir dir;
    const Layout layout = appLayout(dir, "A.app", std::string("Frameworks/") + c.libraryFramework);
    const std::string first = dir / "A.app/Contents/Frameworks/" + c.firstFramework;
    fs::create_directories(first);
    fs::copy_file(QNL_PLAIN_MODULE, first + "/libplain.so");
    // The dynamic loader maps a preloaded object ahead of the program's other libraries, so the
    // plain module's framework comes before the real library's in the list.
    std::map<std::string, std::optional<std::string>> env{{"LD_PRELOAD", first + "/libplain.so"}};
    // The preloaded object comes before the sanitizer runtime in sanitizer builds.
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=1";
    const Answers a = install(layout, env);
    EXPECT_EQ(first + "/Resources", a.at("common"));
    EXPECT_EQ(c.sdk ? first + "/Resources" : "<unchanged>", a.at("dll"));
    // The plug-ins follow the framework located first: inside it for an SDK, beside the program's
    // folder otherwise, although the library itself lies in the other framework.
    EXPECT_EQ(c.sdk ? first + "/DevicePlugins" : dir / "A.app/Contents/DevicePlugins", a.at("deviceplugins"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathLayoutsLoadOrder,
    ::testing::Values(OrderCase{"SdkBeforeSuite", "Varnex.framework", "VarnexSDK.framework", true},
                      OrderCase{"SuiteBeforeSdk", "VarnexSDK.framework", "Varnex.framework", false}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Repeats the suffix case of the locator with a real process. The framework counts as the suite
// and not as an SDK, hence the unchanged "dll" answer.
TEST(PathLayouts, OtherVarnexMatchesBySuffix)
{
    TempDir dir;
    const Layout layout = appLayout(dir, "A.app", "Frameworks/OtherVarnex.framework");
    const Answers a = install(layout);
    EXPECT_EQ(dir / "A.app/Contents/Frameworks/OtherVarnex.framework/Resources", a.at("common"));
    EXPECT_EQ("<unchanged>", a.at("dll"));
}

// --- Resource lookup ---

class PathResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        layout = appLayout(dir, "A.app", "Frameworks/Varnex.framework");
        common = dir / "A.app/Contents/Frameworks/Varnex.framework/Resources";
        // Ends in a slash because names are appended directly. The folder is not created here,
        // since lookups that end there are not checked against the disk.
        fallback = dir / "A.app/Contents/Resources/";
        fs::create_directories(common);
    }
    std::string lookup(const std::string& name, int* exitCode = nullptr, std::string* output = nullptr)
    {
        const Answers a = qnl::test::runHost(layout.program, {"resource", name}, {}, exitCode, output);
        // The host gives no "resource" answer when the lookup fails, and the marker keeps that
        // apart from an empty path.
        return a.count("resource") ? a.at("resource") : "<none>";
    }

    TempDir dir;
    Layout layout;
    std::string common;
    std::string fallback;
};

TEST_F(PathResources, RegularFileInCommonFolderWins)
{
    qnl::test::writeFile(common + "/strings.xml", "x");
    EXPECT_EQ(common + "/strings.xml", lookup("strings.xml"));
}

// Neither folder holds the file and a path still comes back, so a caller must be ready for a file
// that does not exist.
TEST_F(PathResources, MissingFileFallsBackUnchecked)
{
    EXPECT_EQ(fallback + "strings.xml", lookup("strings.xml"));
}

// A link is judged by what it points to: a link to a folder is refused like the folder, whereas
// the next test accepts a link to a regular file.
TEST_F(PathResources, FolderOrLinkToFolderDoesNotCount)
{
    fs::create_directories(common + "/Sounds");
    fs::create_directory_symlink(common + "/Sounds", common + "/SoundLink");
    EXPECT_EQ(fallback + "Sounds", lookup("Sounds"));
    EXPECT_EQ(fallback + "SoundLink", lookup("SoundLink"));
}

TEST_F(PathResources, LinkToRegularFileCounts)
{
    qnl::test::writeFile(dir / "elsewhere.txt", "x");
    fs::create_symlink(dir / "elsewhere.txt", common + "/linked.txt");
    EXPECT_EQ(common + "/linked.txt", lookup("linked.txt"));
}

// With an empty name the common candidate is the folder itself, which is not a regular file, so
// the bare fallback folder is returned with its slash.
TEST_F(PathResources, EmptyNameGivesResourcesFolder)
{
    EXPECT_EQ(fallback, lookup(""));
}

TEST_F(PathResources, AbsoluteNameIsAppendedNeverTakenAlone)
{
    qnl::test::writeFile(dir / "outside.txt", "x");
    const std::string name = dir / "outside.txt";
    // The file exists at the absolute path, yet the result is that name appended to the fallback
    // folder, with two slashes where they meet.
    EXPECT_EQ(fallback + name, lookup(name));
    // Recreates the whole absolute path below the common folder; now the appended name leads to a
    // regular file and wins.
    qnl::test::writeFile(common + name, "x");
    EXPECT_EQ(common + name, lookup(name));
}

TEST_F(PathResources, UnreadableCommonFolderThrows)
{
    // Permissions do not bind root, so the host runs as an ordinary user, who may reach
    // the bundle but not into its common folder.
    fs::permissions(dir.path(), fs::perms(0755));
    // Taking away all permissions makes the check for the file fail with an error other than "not
    // found", and that must not be treated as a missing file that falls back.
    fs::permissions(common, fs::no_perms);
    // The callback reports through its return value: 0 when the host ended with an error and named
    // filesystem_error, 1 after printing what happened instead.
    EXPECT_EQ(0, qnl::test::exitCodeAsOrdinaryUser([&] {
        int exitCode = 0;
        std::string output;
        lookup("strings.xml", &exitCode, &output);
        if (exitCode == 0 || output.find("filesystem_error") == std::string::npos) {
            std::fprintf(stderr, "exit %d: %s\n", exitCode, output.c_str());
            return 1;
        }
        return 0;
    }));
    // Gives the owner access again, so that the folder can be listed and emptied afterwards.
    fs::permissions(common, fs::owner_all);
}

// --- Default configuration ---

TEST(PathDefaultConfig, CopyChangesNothingWhetherOrNotTheFileExists)
{
    TempDir dir;
    const Layout layout = appLayout(dir, "A.app", "Frameworks/Varnex.framework");
    const std::string config = dir / "A.app/Contents/Frameworks/Varnex.framework/Resources/Varnick.config";
    // Two snapshots are needed, one without the configuration file and one with it, since writing
    // the file changes the tree itself.
    const std::vector<std::string> before = qnl::test::treeOf(dir.path());
    qnl::test::runHost(layout.program, {"copyconfig"});
    EXPECT_EQ(before, qnl::test::treeOf(dir.path()));

    qnl::test::writeFile(config, "<config/>");
    const std::vector<std::string> withFile = qnl::test::treeOf(dir.path());
    qnl::test::runHost(layout.program, {"copyconfig"});
    EXPECT_EQ(withFile, qnl::test::treeOf(dir.path()));
    // The content is compared separately from the tree, so a rewritten file would be noticed too.
    EXPECT_EQ("<config/>", qnl::test::readFile(config));
}

} // namespace
