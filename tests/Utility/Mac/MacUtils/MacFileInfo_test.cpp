#include "FileInfo.h"

#include "InternalMacFileInfo.h"
#include "LogConfig.h"
#include "LogWriter.h"
#include "SystemInfo.h"
#include "TestUtils.h"
#include "ScopedOverrides.h"


#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>
#include <sstream>
#include <string>

namespace fs = boost::filesystem;
using Quenlar::FileInfo;
using qnl::test::TempDir;

namespace {

// Unlike any version in the fixtures, so a result shows clearly whether it was read or defaulted.
constexpr const char* kDefault = "dflt";

// The body is placed inside the top-level dictionary, so callers pass only keys and values. A case
// that needs another top-level element writes out its own text.
std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>" +
           body + "</dict></plist>\n";
}

// An application bundle at path; info is the whole Info.plist text, or null for none.
void makeApp(const std::string& path, const char* info)
{
    // The program folder is made even when there is no Info.plist, so such a bundle still has the
    // usual shape and only the version is absent.
    fs::create_directories(path + "/Contents/MacOS");
    if (info != nullptr)
        qnl::test::writeFile(path + "/Contents/Info.plist", info);
}

// Started log writer, so that the tests can tell whether a plug-in was opened and failed.
class FileVersion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The configuration must be on disk before the writer starts. The name "Host" given at the
        // start is also the name of the log file that mainLog() reads; if the start fails, the
        // ASSERT keeps the test body from running.
        qnl::test::writeFile(logs / "log.xml", qnl::test::standardConfiguration(logs / "placeholder"));
        ASSERT_EQ(0, LogWriter_init((logs / "log.xml").c_str(), (logs / "out").c_str(), "Host", nullptr));
    }

    std::string mainLog() const { return qnl::test::readFile(logs / "out/Host.log"); }
    // Looks for the words anywhere in the log, so it speaks for every call made so far in the
    // test, not only the last one.
    bool loggedOpenFailure() const { return mainLog().find("open library") != std::string::npos; }

    // Each test works on a copy under a name of its choice, because the extension decides whether
    // a file is treated as a plug-in. Overwriting allows the same name to be used again.
    std::string copyPlugin(const char* fixture, const std::string& name) const
    {
        const std::string target = dir / name;
        fs::create_directories(fs::path(target).parent_path());
        fs::copy_file(fixture, target, fs::copy_options::overwrite_existing);
        return target;
    }

    // The logs have a folder of their own, so they never lie among the entries under test.
    TempDir logs;
    TempDir dir;
    qnl::test::ScopedOverrides overrides;
};

// --- Application bundles ---

struct AppCase {
    // Becomes part of the test's name, so it must be unique within the list and made of letters,
    // digits and underscores.
    const char* name;
    const char* bundle;
    std::string info; // "-" for no Info.plist
    const char* expected;
};

void PrintTo(const AppCase& c, std::ostream* out)
{
    *out << c.name;
}

// FileVersion already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second copy of that base.
class FileVersionApp : public FileVersion, public ::testing::WithParamInterface<AppCase> {};

TEST_P(FileVersionApp, AnswersTheBundleVersionOrTheDefault)
{
    const AppCase& c = GetParam();
    makeApp(dir / c.bundle, c.info == "-" ? nullptr : c.info.c_str());
    EXPECT_EQ(c.expected, FileInfo::getFileVersion((dir / c.bundle).c_str(), kDefault));
    // A bundle must never be opened as a library, whether or not it has a version.
    EXPECT_FALSE(loggedOpenFailure());
}

// Only CFBundleVersion counts, and only as non-empty text: the short version does not stand in for
// it, and the integer 7 is not turned into "7". The extension is compared without regard to case,
// yet it is required, as "Foo.bundle" gives the default in spite of a good Info.plist.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileVersionApp,
    ::testing::Values(
        AppCase{"Version", "Foo.app", plist("<key>CFBundleVersion</key><string>2.5.1</string>"), "2.5.1"},
        AppCase{"UpperCaseExtension", "Foo.APP", plist("<key>CFBundleVersion</key><string>2.5.1</string>"), "2.5.1"},
        AppCase{"MixedCaseExtension", "Foo.aPp", plist("<key>CFBundleVersion</key><string>2.5.1</string>"), "2.5.1"},
        AppCase{"NonAsciiVersion", "Foo.app", plist("<key>CFBundleVersion</key><string>3.0-\xCE\xB1</string>"),
                "3.0-\xCE\xB1"},
        AppCase{"OnlyShortVersion", "Foo.app",
                plist("<key>CFBundleShortVersionString</key><string>2.5</string>"), kDefault},
        AppCase{"EmptyVersion", "Foo.app", plist("<key>CFBundleVersion</key><string></string>"), kDefault},
        AppCase{"VersionNotText", "Foo.app", plist("<key>CFBundleVersion</key><integer>7</integer>"), kDefault},
        AppCase{"NoInfoPlist", "Foo.app", "-", kDefault},
        AppCase{"InfoNotAPropertyList", "Foo.app", "CFBundleVersion = 2.5.1", kDefault},
        AppCase{"InfoNotADictionary", "Foo.app", "<plist version=\"1.0\"><string>2.5.1</string></plist>", kDefault},
        AppCase{"NotAnApp", "Foo.bundle", plist("<key>CFBundleVersion</key><string>2.5.1</string>"), kDefault}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(FileVersion, AppThatIsAFileHasNoBundle)
{
    // The file holds a valid property list with a version, so the default shows that the content
    // of the file itself is not taken for the bundle's.
    qnl::test::writeFile(dir / "Foo.app", plist("<key>CFBundleVersion</key><string>2.5.1</string>"));
    EXPECT_EQ(kDefault, FileInfo::getFileVersion((dir / "Foo.app").c_str(), kDefault));
}

// The same bundle named in other ways: the path is standardised before anything is asked.
struct PathFormCase {
    const char* name;
    const char* path; // "@" stands for the temporary folder
};

void PrintTo(const PathFormCase& c, std::ostream* out)
{
    *out << c.name;
}

class FileVersionPathForm : public FileVersion, public ::testing::WithParamInterface<PathFormCase> {};

TEST_P(FileVersionPathForm, StandardisesFirst)
{
    makeApp(dir / "Applications/Foo.app", plist("<key>CFBundleVersion</key><string>9.8.7</string>").c_str());
    // Makes "~" in the cases stand for the temporary folder instead of the real home.
    overrides->environment = qnl::test::Environment{{"HOME", dir.path()}};
    std::string path = GetParam().path;
    // Only the marker is replaced: "@//Applications" becomes the folder's path followed by
    // "//Applications", so the odd part of each form reaches the function unchanged.
    if (path[0] == '@')
        path = dir.path() + path.substr(1);
    EXPECT_EQ("9.8.7", FileInfo::getFileVersion(path.c_str(), kDefault));
}

// Several forms do not end in ".app" until they are tidied, so the extension can only be judged
// afterwards. In the last one "nowhere" does not exist: the file system would refuse to pass
// through it, so the ".." has to be resolved in the text.
INSTANTIATE_TEST_SUITE_P(Cases, FileVersionPathForm,
                         ::testing::Values(PathFormCase{"HomeRelativeTrailingSlash", "~/Applications/Foo.app/"},
                                           PathFormCase{"HomeRelative", "~/Applications/Foo.app"},
                                           PathFormCase{"DotComponents", "@/./Applications/./Foo.app/."},
                                           PathFormCase{"DoubleSlashes", "@//Applications//Foo.app//"},
                                           PathFormCase{"ParentComponents", "@/Applications/nowhere/../Foo.app"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// --- Plug-ins ---

struct PluginCase {
    const char* name;
    const char* fixture;
    const char* file;
    const char* expected;
    bool openFails;
};

void PrintTo(const PluginCase& c, std::ostream* out)
{
    *out << c.name;
}

class FileVersionPlugin : public FileVersion, public ::testing::WithParamInterface<PluginCase> {};

TEST_P(FileVersionPlugin, AsksTheVersionExportAndClosesThePlugin)
{
    const PluginCase& c = GetParam();
    const std::string path = copyPlugin(c.fixture, c.file);
    EXPECT_EQ(c.expected, FileInfo::getFileVersion(path.c_str(), kDefault));
    EXPECT_EQ(c.openFails, loggedOpenFailure()) << mainLog();
    // Closed again (or never opened).
    EXPECT_EQ(nullptr, ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileVersionPlugin,
    ::testing::Values(PluginCase{"Version", QNL_PLUGIN_VERSION, "plugin.so", "4.2.0.17", false},
                      PluginCase{"UpperCaseExtension", QNL_PLUGIN_VERSION, "Plugin.SO", "4.2.0.17", false},
                      PluginCase{"NonAsciiVersion", QNL_PLUGIN_NONASCII, "plugin.so", "2.0 \xCE\xB2", false},
                      PluginCase{"EmptyVersion", QNL_PLUGIN_EMPTY, "plugin.so", kDefault, false},
                      PluginCase{"NullVersion", QNL_PLUGIN_NULL, "plugin.so", kDefault, false},
                      PluginCase{"VersionNotUtf8", QNL_PLUGIN_NOTUTF8, "plugin.so", kDefault, false},
                      PluginCase{"NoVersionExport", QNL_PLUGIN_NOEXPORT, "plugin.so", kDefault, false},
                      PluginCase{"UnresolvedSymbol", QNL_PLUGIN_UNRESOLVED, "plugin.so", kDefault, true},
                      PluginCase{"DllNameIsNotAPlugin", QNL_PLUGIN_VERSION, "plugin.dll", kDefault, false},
                      PluginCase{"VersionedSoName", QNL_PLUGIN_VERSION, "plugin.so.1", kDefault, false},
                      PluginCase{"Dylib", QNL_PLUGIN_VERSION, "plugin.dylib", kDefault, false}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(FileVersion, SoThatIsNotALibraryLogsTheOpenFailure)
{
    qnl::test::writeFile(dir / "text.so", "not a library");
    // A folder with the right extension is tried as well: the name alone sends an existing entry
    // to the loader, which then refuses it.
    fs::create_directories(dir / "folder.so");
    EXPECT_EQ(kDefault, FileInfo::getFileVersion((dir / "text.so").c_str(), kDefault));
    EXPECT_EQ(kDefault, FileInfo::getFileVersion((dir / "folder.so").c_str(), kDefault));
    // The division binds tighter than the plus signs, so the full path is built first and then
    // quoted. The log has to name the file that failed, not merely report a failure.
    EXPECT_NE(std::string::npos, mainLog().find("open library \"" + dir / "text.so" + "\"")) << mainLog();
    EXPECT_NE(std::string::npos, mainLog().find("open library \"" + dir / "folder.so" + "\"")) << mainLog();
}

// --- Whatever cannot be a version answers the default, without opening anything ---

TEST_F(FileVersion, MissingAndOtherEntriesAnswerTheDefault)
{
    // The framework has a good Info.plist, so the default shows that only applications are asked
    // for one.
    fs::create_directories(dir / "Tools.framework/Resources");
    qnl::test::writeFile(dir / "Tools.framework/Resources/Info.plist",
                         plist("<key>CFBundleVersion</key><string>1.1</string>"));
    fs::create_directories(dir / "folder");
    qnl::test::writeFile(dir / "README", "x");
    // The link itself exists but its target does not, so it counts as missing and is not handed to
    // the loader.
    fs::create_symlink(dir / "gone.so", dir / "dangling.so");
    qnl::test::writeFile(dir / "\xFF.so", "x"); // a name that is not UTF-8 text
    for (const char* name : {"missing.so", "missing.app", "missing.txt", "dangling.so", "Tools.framework",
                                    "folder", "README", "\xFF.so"}) {
        EXPECT_EQ(kDefault, FileInfo::getFileVersion((dir / name).c_str(), kDefault)) << name;
        // Asking again with another default shows that the caller's own text comes back, not a
        // fixed one.
        EXPECT_EQ("", FileInfo::getFileVersion((dir / name).c_str(), "")) << name;
    }
    // This separates these entries from "text.so" in the test above, which is tried and does log a
    // failure.
    EXPECT_FALSE(loggedOpenFailure()) << mainLog();
}

// A path names a file, also when it has no "/": the plug-in in the current folder is the one
// asked, never a library the loader would find by that name in its own folders.
TEST_F(FileVersion, BareNameIsTheFileInTheCurrentFolder)
{
    const std::string plugin = copyPlugin(QNL_PLUGIN_VERSION, "plugA.so");
    copyPlugin(QNL_PLUGIN_VERSION, "sub/plugB.so");
    const fs::path before = fs::current_path();
    // Given a name without a slash, the system loader searches its own folders and not the current
    // one, so the bare name works only if it is first turned into a path. The three answers are
    // collected before the folder is restored and checked afterwards, so a wrong answer cannot
    // leave the process in a folder about to be deleted.
    fs::current_path(dir.path());
    const std::string bare = FileInfo::getFileVersion("plugA.so", kDefault);
    const std::string dotted = FileInfo::getFileVersion("./sub/../plugA.so", kDefault);
    const std::string relative = FileInfo::getFileVersion("sub/plugB.so", kDefault);
    fs::current_path(before);
    EXPECT_EQ("4.2.0.17", bare);
    EXPECT_EQ("4.2.0.17", dotted);
    EXPECT_EQ("4.2.0.17", relative);
    EXPECT_FALSE(loggedOpenFailure()) << mainLog();
    // Asked by full path, since the earlier names no longer lead to the file from the restored
    // folder.
    EXPECT_EQ(nullptr, ::dlopen(plugin.c_str(), RTLD_LAZY | RTLD_NOLOAD));
}

TEST_F(FileVersion, NullOrEmptyArguments)
{
    const std::string plugin = copyPlugin(QNL_PLUGIN_VERSION, "plugin.so");
    // Null and empty paths are both treated as no file, and the default comes back as it was
    // given.
    EXPECT_EQ(kDefault, FileInfo::getFileVersion(nullptr, kDefault));
    EXPECT_EQ(kDefault, FileInfo::getFileVersion("", kDefault));
    EXPECT_EQ("", FileInfo::getFileVersion(nullptr, ""));
    // A null default is taken as empty rather than read.
    EXPECT_EQ("", FileInfo::getFileVersion(nullptr, nullptr));
    EXPECT_EQ("", FileInfo::getFileVersion((dir / "missing.so").c_str(), nullptr));
    // A null default does not stop a real version from being answered; it matters only when there
    // is none.
    EXPECT_EQ("4.2.0.17", FileInfo::getFileVersion(plugin.c_str(), nullptr));
}

TEST(MacFileInfo, ClassMethodsAnswerNilForNothing)
{
    TempDir dir;
    // The conversion result is dereferenced unchecked, which holds because these paths are plain
    // UTF-8 text.
    const auto text = [](const std::string& s) { return *qnl::platform::PlatformString::fromUTF8(s); };
    EXPECT_FALSE(QnlMacFileInfo::getAppVersion(text(dir / "none.app")).has_value());
    EXPECT_FALSE(QnlMacFileInfo::getSoVersion(text(dir / "none.so")).has_value());
    makeApp(dir / "A.app", plist("<key>CFBundleVersion</key><string>1</string>").c_str());
    // The substitute "?" turns a missing version into an ordinary failed comparison instead of a
    // read from an empty optional.
    EXPECT_EQ("1", QnlMacFileInfo::getAppVersion(text(dir / "A.app")).value_or(text("?")).utf8());
}

// --- The host's own versions, from inside a bundle ---

using Answers = std::map<std::string, std::string>;

// Runs a host program and turns its output into a map. Lines without "=" are skipped, and a name
// printed twice keeps its last value.
Answers runIn(const std::string& program, const std::vector<std::string>& arguments = {})
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const qnl::test::ProcessResult result = qnl::test::runProcess(argv);
    // ASSERT cannot be used in a function that returns a value. After a failure the parsing goes
    // on, and a missing name is then caught by the caller's at().
    EXPECT_EQ(0, result.exitCode) << result.output;
    Answers answers;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) {
        // The split is at the first "=", so a value may contain further ones.
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            answers[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return answers;
}

// The program is copied and not linked, so that its executable really lies inside the bundle whose
// version it should find.
std::string installProgram(const std::string& name, const std::string& folder)
{
    fs::create_directories(folder);
    const std::string target = folder + "/" + name;
    fs::copy_file(qnl::test::hostProgram(name), target, fs::copy_options::overwrite_existing);
    // The owner's rights include execution, without which the copy could not be started.
    fs::permissions(target, fs::owner_all);
    return target;
}

struct HostCase {
    const char* name;
    std::string info; // "-" for no Info.plist
    const char* version;
    const char* display;
};

void PrintTo(const HostCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostVersions : public ::testing::TestWithParam<HostCase> {};

// The whole bundle is built before the program starts, as it reads its Info.plist from there. The
// folder name contains a space, so the path has to survive that as well.
TEST_P(HostVersions, ReadTheHostBundle)
{
    const HostCase& c = GetParam();
    TempDir dir;
    const std::string app = dir / "Applications/Quenlar Dorvel.app";
    makeApp(app, c.info == "-" ? nullptr : c.info.c_str());
    const Answers a = runIn(installProgram("versions_internal_host", app + "/Contents/MacOS"));
    // at() throws when the program did not print the name, so a missing line fails the test, where
    // operator[] would quietly supply an empty text.
    EXPECT_EQ(c.version, a.at("version"));
    EXPECT_EQ(c.display, a.at("display"));
}

// The two versions are independent: with only one of them present the other is "none" and is not
// filled in from it. Empty text and a value of another type, such as the real number 5.0, count as
// absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostVersions,
    ::testing::Values(
        HostCase{"Both",
                 plist("<key>CFBundleVersion</key><string>5.0.1</string>"
                       "<key>QNLDisplayVersion</key><string>5.0 (Build 1)</string>"),
                 "5.0.1", "5.0 (Build 1)"},
        HostCase{"NoDisplayVersion", plist("<key>CFBundleVersion</key><string>5.0.1</string>"), "5.0.1", "none"},
        HostCase{"EmptyDisplayVersion",
                 plist("<key>CFBundleVersion</key><string>5.0.1</string><key>QNLDisplayVersion</key><string/>"),
                 "5.0.1", "none"},
        HostCase{"DisplayVersionNotText", plist("<key>QNLDisplayVersion</key><real>5.0</real>"), "none", "none"},
        HostCase{"OnlyDisplayVersion", plist("<key>QNLDisplayVersion</key><string>5.0</string>"), "none", "5.0"},
        HostCase{"NoInfoPlist", "-", "none", "none"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(HostVersionsOutsideABundle, AnswerTheDefault)
{
    // The programs run from where they were built, outside any application bundle, so there is no
    // Info.plist to read.
    const Answers a = runIn(qnl::test::hostProgram("versions_internal_host"));
    EXPECT_EQ("none", a.at("version"));
    EXPECT_EQ("none", a.at("display"));
    EXPECT_EQ("none", runIn(qnl::test::hostProgram("versions_host")).at("version"));
}

// Through the shared library, copied into the application's framework as installed.
TEST(HostVersionsSharedLibrary, ApplicationArrangement)
{
    TempDir dir;
    const std::string app = dir / "Applications/A.app";
    makeApp(app, plist("<key>CFBundleVersion</key><string>8.1</string>").c_str());
    const std::string program = installProgram("versions_host", app + "/Contents/MacOS");
    fs::create_directories(app + "/Contents/Frameworks/Varnex.framework");
    // The copy bears the library's soname, the name under which the dynamic loader looks for it.
    // The macro must be a string literal, because it is joined to the path by the compiler.
    fs::copy_file(QNL_SHARED_LIBRARY, app + "/Contents/Frameworks/Varnex.framework/" QNL_LIBRARY_SONAME);
    // The answer is the application's 8.1, although the code that reads it sits in a library
    // inside a framework of its own.
    EXPECT_EQ("8.1", runIn(program).at("version"));
    const std::string plugin = dir / "plugin.so";
    fs::copy_file(QNL_PLUGIN_VERSION, plugin);
    // The same installed program is then asked about another file, which must give the plug-in's
    // version and not the application's.
    EXPECT_EQ("4.2.0.17", runIn(program, {"file", plugin}).at("file"));
}

} // namespace
