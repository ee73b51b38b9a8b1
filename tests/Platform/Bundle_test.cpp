/*
 * Works out which bundle an executable path, a folder or a loaded object belongs to, and reads
 * that bundle's information dictionary. The first cases are decided by the spelling of a path; the
 * others build folders in a temporary directory and, where the process itself is asked about, feed
 * the overrides a root or a list of loaded objects. BundleRule then ties the entry points
 * together: forExecutable(), atPath() and the process name must agree on one program, before and
 * after its dictionary is written.
 */
#include "platform/Bundle.h"
#include "platform/Workspace.h"
#include "ScopedOverrides.h"
#include "TestUtils.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = boost::filesystem;
using qnl::platform::Bundle;
using qnl::test::TempDir;

namespace {

// The paths need not exist: forExecutable() is expected to answer from the spelling alone.
struct ExecutableCase {
    const char* name;
    const char* executable;
    const char* bundle;
    const char* resources;
    const char* info; // "" for none
};

void PrintTo(const ExecutableCase& c, std::ostream* out)
{
    *out << c.name;
}

class BundleForExecutable : public ::testing::TestWithParam<ExecutableCase> {};

TEST_P(BundleForExecutable, FollowsTheAppLayout)
{
    const ExecutableCase& c = GetParam();
    const Bundle b = Bundle::forExecutable(c.executable);
    EXPECT_EQ(c.bundle, b.bundlePath());
    EXPECT_EQ(c.resources, b.resourcePath().value_or("<none>"));
    EXPECT_EQ(c.info, b.infoPlistPath().value_or(""));
}

// An application needs all three folders: a name ending in .app in any case, then "Contents" and
// "MacOS" spelled exactly so. X.APP passes, while contents/macos and a bare .app do not. When one
// of them fails, the executable's own folder serves as both bundle and resource path, and there is
// no Info.plist path.
INSTANTIATE_TEST_SUITE_P(
    Cases, BundleForExecutable,
    ::testing::Values(
        ExecutableCase{"App", "/Apps/X.app/Contents/MacOS/x", "/Apps/X.app", "/Apps/X.app/Contents/Resources",
                       "/Apps/X.app/Contents/Info.plist"},
        ExecutableCase{"NotAnApp", "/Apps/X/Contents/MacOS/x", "/Apps/X/Contents/MacOS", "/Apps/X/Contents/MacOS", ""},
        ExecutableCase{"NoContents", "/Apps/X.app/MacOS/x", "/Apps/X.app/MacOS", "/Apps/X.app/MacOS", ""},
        ExecutableCase{"UpperCaseSuffix", "/Apps/X.APP/Contents/MacOS/x", "/Apps/X.APP",
                       "/Apps/X.APP/Contents/Resources", "/Apps/X.APP/Contents/Info.plist"},
        ExecutableCase{"LowerCaseLayout", "/Apps/X.app/contents/macos/x", "/Apps/X.app/contents/macos",
                       "/Apps/X.app/contents/macos", ""},
        ExecutableCase{"SuffixAlone", "/Apps/.app/Contents/MacOS/x", "/Apps/.app/Contents/MacOS",
                       "/Apps/.app/Contents/MacOS", ""},
        ExecutableCase{"Plain", "/usr/bin/tool", "/usr/bin", "/usr/bin", ""}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(BundleFrameworks, NearestEnclosingFrameworkFolder)
{
    EXPECT_EQ("/a/V.framework", Bundle::enclosingFramework("/a/V.framework/lib.so").value_or(""));
    // The search goes upwards from the file, so the inner W.framework is met before the
    // V.framework around it.
    EXPECT_EQ("/a/V.framework/Frameworks/W.framework",
              Bundle::enclosingFramework("/a/V.framework/Frameworks/W.framework/Versions/A/lib.so").value_or(""));
    // The suffix has to end the folder's name; .frameworks merely begins with it.
    EXPECT_FALSE(Bundle::enclosingFramework("/a/V.frameworks/lib.so").has_value());
    EXPECT_FALSE(Bundle::enclosingFramework("/usr/lib/libc.so.6").has_value());
}

class BundleLoaded : public ::testing::Test {
protected:
    TempDir dir;
    qnl::test::ScopedOverrides overrides;
};

TEST_F(BundleLoaded, LoadOrderOncePerFrameworkLinksResolved)
{
    qnl::test::writeFile(dir / "B.framework/one.so", "x");
    qnl::test::writeFile(dir / "B.framework/two.so", "x");
    qnl::test::writeFile(dir / "A.framework/lib.so", "x");
    qnl::test::writeFile(dir / "lib/plain.so", "x");
    fs::create_directories(dir / "links");
    // A link from outside: the real path decides the framework.
    fs::create_symlink(dir / "A.framework/lib.so", dir / "links/linked.so");
    // Six objects give two frameworks: B from one.so and A through the link. The missing file, the
    // library outside a framework and the vdso, which is no file on disk, give none, and two.so
    // finds B already listed.
    const std::vector<std::string> objects = {dir / "B.framework/one.so", dir / "missing.framework/x.so",
                                              dir / "lib/plain.so", dir / "links/linked.so",
                                              dir / "B.framework/two.so", "linux-vdso.so.1"};
    // The list is captured by value because the overrides belong to the fixture and outlive this
    // local vector.
    overrides->loadedObjects = [objects] { return objects; };
    const std::vector<Bundle> frameworks = Bundle::loadedFrameworks();
    ASSERT_EQ(2u, frameworks.size());
    // B comes before A, so the order is that of first loading and not of the names.
    EXPECT_EQ(dir / "B.framework", frameworks[0].bundlePath());
    EXPECT_EQ(dir / "A.framework", frameworks[1].bundlePath());
    // This file was never written: the path follows from the framework's layout and does not
    // promise that the file exists.
    EXPECT_EQ(dir / "A.framework/Resources/Info.plist", frameworks[1].infoPlistPath().value_or(""));
}

// No list is put into the overrides here, so the process's real loader list is read.
TEST_F(BundleLoaded, RealLoaderListHasNoFrameworkInTheTestProgram)
{
    EXPECT_TRUE(Bundle::loadedFrameworks().empty());
}

class BundleMain : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir / "root/proc/self");
        qnl::test::writeFile(dir / "X.app/Contents/MacOS/x", "");
        // Bundle::main() finds the program through this link. It leads to an absolute path beside
        // the fake root, not below it, so the bundle is expected at dir / "X.app" with no root put
        // before it.
        fs::create_symlink(dir / "X.app/Contents/MacOS/x", dir / "root/proc/self/exe");
        overrides->root = dir / "root";
    }
    TempDir dir;
    qnl::test::ScopedOverrides overrides;
};

TEST_F(BundleMain, ReadsNameFromInfoDictionary)
{
    qnl::test::writeFile(dir / "X.app/Contents/Info.plist",
                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
                         "<string>Quenlar Dorvel</string><key>Count</key><integer>3</integer>"
                         "<key>List</key><array/></dict></plist>");
    const std::optional<Bundle> main = Bundle::main();
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(dir / "X.app", main->bundlePath());
    const auto info = main->infoDictionary();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ("Quenlar Dorvel", info->string("CFBundleName").value_or(""));
    // An integer is not turned into text: string() gives nothing for 3. contains() asks only
    // whether the key is there, whatever the type of its value.
    EXPECT_FALSE(info->string("Count").has_value());
    EXPECT_TRUE(info->contains("List"));
}

// Editors that save in UTF-16 write a byte-order mark and say so in the declaration.
TEST_F(BundleMain, ReadsAnInfoDictionaryInUtf16)
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist version=\"1.0\"><dict>"
                             "<key>CFBundleName</key><string>Dorvel</string></dict></plist>";
    // The mark of little-endian UTF-16, low byte first.
    std::string utf16 = "\xFF\xFE";
    // Each character becomes itself followed by a zero byte, '<' turning into 3C 00. This is valid
    // only because the text is plain ASCII.
    for (const char c : text) {
        utf16 += c;
        utf16 += '\0';
    }
    qnl::test::writeFile(dir / "X.app/Contents/Info.plist", utf16);
    const auto info = Bundle::main()->infoDictionary();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ("Dorvel", info->string("CFBundleName").value_or(""));
}

TEST_F(BundleMain, NoDictionaryWhenMissingOrNotADictionary)
{
    EXPECT_FALSE(Bundle::main()->infoDictionary().has_value());
    // Well-formed, but the root holds an array. The next call reads the file again, so the same
    // path can serve for each bad content in turn.
    qnl::test::writeFile(dir / "X.app/Contents/Info.plist",
                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
    EXPECT_FALSE(Bundle::main()->infoDictionary().has_value());
    qnl::test::writeFile(dir / "X.app/Contents/Info.plist", "garbage");
    EXPECT_FALSE(Bundle::main()->infoDictionary().has_value());
}

// A folder or a FIFO where the dictionary should be is no dictionary: never an exception
// from a stream reading a folder, never an open that waits for a writer.
TEST_F(BundleMain, NoDictionaryWhenTheInfoIsNoRegularFile)
{
    const std::string info = dir / "X.app/Contents/Info.plist";
    fs::create_directories(info);
    EXPECT_FALSE(Bundle::main()->infoDictionary().has_value());
    // mkfifo() fails with EEXIST while the name is taken, so the folder has to go first. Being
    // empty, it can be removed with a plain remove().
    fs::remove(info);
    ASSERT_EQ(0, ::mkfifo(info.c_str(), 0600));
    EXPECT_FALSE(Bundle::main()->infoDictionary().has_value());
}

TEST(BundleAtPath, LayoutByFolderName)
{
    TempDir dir;
    fs::create_directories(dir / "Y.app");
    fs::create_directories(dir / "Z.framework");
    // The trailing slash must not reach the result, which has a single slash before Contents. The
    // Info.plist itself does not exist; the folder's name decides its path.
    EXPECT_EQ(dir / "Y.app/Contents/Info.plist", Bundle::atPath(dir / "Y.app/")->infoPlistPath().value_or(""));
    EXPECT_EQ(dir / "Z.framework/Resources", Bundle::atPath(dir / "Z.framework")->resourcePath().value_or(""));
    // Unlike forExecutable(), atPath() needs the folder to exist.
    EXPECT_FALSE(Bundle::atPath(dir / "none").has_value());
}

TEST(BundleAtPath, ApplicationSuffixInAnyCase)
{
    TempDir dir;
    for (const char* name : {"U.APP", "M.aPp"}) {
        fs::create_directories(dir / name);
        EXPECT_EQ(dir / name + "/Contents/Info.plist", Bundle::atPath(dir / name)->infoPlistPath().value_or(""))
            << name;
    }
    fs::create_directories(dir / "N.apps");
    // One letter too many makes it an ordinary folder, which is its own resource path.
    EXPECT_EQ(dir / "N.apps", Bundle::atPath(dir / "N.apps")->resourcePath().value_or(""));
    // A hidden folder named by the suffix alone is no application.
    for (const char* name : {".app", ".APP"}) {
        fs::create_directories(dir / (std::string("hidden/") + name));
        EXPECT_FALSE(Bundle::atPath(dir / (std::string("hidden/") + name))->infoPlistPath().has_value()) << name;
    }
}

// The main bundle, a bundle opened by its folder and the name of a running program follow
// one rule: the program's bundle, opened by its folder, reads the same information
// dictionary, and the process is named after that bundle.
struct ProgramCase {
    const char* name;
    const char* program;  // below a temporary folder
    const char* bundle;   // the program's bundle, below the same folder
    const char* process;  // the process's name while the bundle has no information dictionary
};

void PrintTo(const ProgramCase& c, std::ostream* out)
{
    *out << c.name;
}

// A new fixture, and so a new temporary folder, is made for each row; no dictionary written by one
// row can name the program of another.
class BundleRule : public ::testing::TestWithParam<ProgramCase> {
protected:
    TempDir dir;
};

TEST_P(BundleRule, EveryCallerAgrees)
{
    const ProgramCase& c = GetParam();
    const std::string program = dir / c.program;
    // Writing the program also creates the folders above it, which atPath() needs in order to open
    // the bundle.
    qnl::test::writeFile(program, "");
    const Bundle main = Bundle::forExecutable(program);
    EXPECT_EQ(dir / c.bundle, main.bundlePath());
    const std::optional<Bundle> opened = Bundle::atPath(main.bundlePath());
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(main.infoPlistPath().value_or("<none>"), opened->infoPlistPath().value_or("<none>"));
    // Without a dictionary an application is named by its folder less the suffix, X.app giving
    // "X"; any other program goes by its own file name, "x".
    EXPECT_EQ(c.process, qnl::platform::Workspace::localizedNameForProgram(program));
    // Rows outside the application layout have no place for a dictionary and end here.
    if (!main.infoPlistPath())
        return;
    qnl::test::writeFile(*main.infoPlistPath(),
                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
                         "<string>Named</string></dict></plist>");
    // The bundle was opened before the file was written and still sees it, so the dictionary is
    // read when asked for, not when opening. The empty fallback turns a missing dictionary into a
    // failed comparison instead of an invalid access.
    EXPECT_EQ("Named", opened->infoDictionary().value_or(qnl::platform::PropertyDictionary()).string("CFBundleName"));
    // The same program was named a moment ago without a dictionary, so an answer kept from that
    // call would fail here.
    EXPECT_EQ("Named", qnl::platform::Workspace::localizedNameForProgram(program));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BundleRule,
    ::testing::Values(ProgramCase{"App", "X.app/Contents/MacOS/x", "X.app", "X"},
                      ProgramCase{"UpperCaseSuffix", "X.APP/Contents/MacOS/x", "X.APP", "X"},
                      ProgramCase{"MixedCaseSuffix", "X.aPp/Contents/MacOS/x", "X.aPp", "X"},
                      ProgramCase{"NonAsciiName", "\xC3\x9C.app/Contents/MacOS/x", "\xC3\x9C.app", "\xC3\x9C"},
                      // "Contents" and "MacOS" are folders the layout reads by name: another
                      // spelling is another folder.
                      ProgramCase{"LowerCaseLayout", "X.app/contents/macos/x", "X.app/contents/macos", "x"},
                      ProgramCase{"UpperCaseLayout", "X.APP/CONTENTS/MACOS/x", "X.APP/CONTENTS/MACOS", "x"},
                      ProgramCase{"SuffixAlone", ".app/Contents/MacOS/x", ".app/Contents/MacOS", "x"},
                      ProgramCase{"UpperCaseSuffixAlone", ".APP/Contents/MacOS/x", ".APP/Contents/MacOS", "x"},
                      ProgramCase{"LongerSuffix", "X.apps/Contents/MacOS/x", "X.apps/Contents/MacOS", "x"},
                      ProgramCase{"SuffixNotLast", "X.app.old/Contents/MacOS/x", "X.app.old/Contents/MacOS", "x"}),
    [](const auto& tc) { return std::string(tc.param.name); });

} // namespace
