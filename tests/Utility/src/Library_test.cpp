#include "Library.h"

#include "LibraryInternal.h"
#include "LogConfig.h"
#include "LogWriter.h"
#include "TestUtils.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace fs = boost::filesystem;
using qnl::test::TempDir;

namespace {

using VersionFunction = const char* (*)();

// --- File-name rule ---

struct MangleCase {
    const char* name;
    const char* path;
    const char* expected;
};

void PrintTo(const MangleCase& c, std::ostream* out)
{
    *out << c.name;
}

class LibraryMangle : public ::testing::TestWithParam<MangleCase> {};

TEST_P(LibraryMangle, OnlyAnExactDllExtensionBecomesSo)
{
    EXPECT_EQ(GetParam().expected, MangleSharedLibraryFileName(GetParam().path).string());
}

// The extension is compared with its case and only in the last path component, so a folder named
// x.dll stays as it is. A name that is nothing but ".dll" counts as an extension and becomes
// ".so".
INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryMangle,
    ::testing::Values(MangleCase{"Dll", "plugin.dll", "plugin.so"},
                      MangleCase{"LastDotOnly", "a.b.dll", "a.b.so"},
                      MangleCase{"WithFolders", "/opt/x.dll/plugin.dll", "/opt/x.dll/plugin.so"},
                      MangleCase{"DotFileIsAnExtension", "/opt/.dll", "/opt/.so"},
                      MangleCase{"UpperCase", "plugin.DLL", "plugin.DLL"},
                      MangleCase{"MixedCase", "plugin.Dll", "plugin.Dll"},
                      MangleCase{"So", "plugin.so", "plugin.so"},
                      MangleCase{"Dylib", "plugin.dylib", "plugin.dylib"},
                      MangleCase{"NoExtension", "plugin", "plugin"},
                      MangleCase{"LongerExtension", "plugin.dllx", "plugin.dllx"},
                      MangleCase{"DllInFolderOnly", "/opt/x.dll/", "/opt/x.dll/"},
                      MangleCase{"Empty", "", ""}),
    [](const auto& tc) { return std::string(tc.param.name); });

// --- Loading, with the main log of a started log writer to read ---

class LibraryLoad : public ::testing::Test {
protected:
    // Runs before each test with a new fixture object, so each test has its own folder and log. A
    // fatal failure here skips the test body.
    void SetUp() override
    {
        // The configuration has to be on disk before LogWriter_init is given its path.
        qnl::test::writeFile(dir / "log.xml", qnl::test::standardConfiguration(dir / "placeholder"));
        ASSERT_EQ(0, LogWriter_init((dir / "log.xml").c_str(), (dir / "logs").c_str(), "Host", nullptr));
    }

    std::string mainLog() const { return qnl::test::readFile(dir / "logs/Host.log"); }

    // A copy of a fixture plug-in at dir/name.
    std::string plugin(const char* fixture, const std::string& name) const
    {
        // The copy is a file of its own, so the loader counts its references apart from those of
        // the fixture file and of other tests' copies. The unload checks depend on that.
        const std::string target = dir / name;
        // The name may contain a folder, as "plugins/plugin.so" does, and copy_file creates none.
        fs::create_directories(fs::path(target).parent_path());
        fs::copy_file(fixture, target, fs::copy_options::overwrite_existing);
        return target;
    }

    // The text the loader itself gives for opening this path with this mode.
    static std::string loaderReason(const std::string& path, int mode)
    {
        // The open is expected to fail; if it succeeds, the test is marked as failed and there is
        // no reason to compare with.
        void* handle = ::dlopen(path.c_str(), mode);
        EXPECT_EQ(nullptr, handle);
        // dlerror describes the latest failure and then clears it, so it is read right after
        // dlopen and returned as a copy.
        const char* reason = ::dlerror();
        return reason ? reason : "";
    }

    TempDir dir;
};

TEST_F(LibraryLoad, DllNameOpensTheSoBesideItAndFindsItsFunction)
{
    const std::string so = plugin(QNL_PLUGIN_VERSION, "plugins/plugin.so");
    // No plugin.dll exists in the folder, so a non-null result shows that the ".so" beside it was
    // opened.
    SharedLibrary* library = LoadSharedLibrary(dir / "plugins/plugin.dll", RTLD_NOW);
    ASSERT_NE(nullptr, library);
    const auto function = reinterpret_cast<VersionFunction>(GetFunction(library, "QNL_GetDllVersion"));
    ASSERT_NE(nullptr, function);
    EXPECT_STREQ("4.2.0.17", function());
    // An unknown function name gives null and leaves the library usable.
    EXPECT_EQ(nullptr, GetFunction(library, "QNL_GetDllVersionX"));
    EXPECT_EQ(0, FreeSharedLibrary(library));
    // The only reference is gone: the plug-in is unloaded.
    EXPECT_EQ(nullptr, ::dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD));
    EXPECT_EQ(std::string::npos, mainLog().find("open library")) << mainLog();
}

TEST_F(LibraryLoad, RawKeepsTheDllExtension)
{
    // With plugin.so in place, a call that changed the extension would succeed; this one has to
    // fail on the missing plugin.dll.
    plugin(QNL_PLUGIN_VERSION, "plugin.so");
    const std::string dll = dir / "plugin.dll";
    const std::string reason = loaderReason(dll, RTLD_NOW);
    EXPECT_EQ(nullptr, LoadSharedLibraryRaw(dll, RTLD_NOW));
    EXPECT_NE(std::string::npos, mainLog().find("open library \"" + dll + "\" dlopen error: " + reason + "\n"))
        << mainLog();
}

TEST_F(LibraryLoad, FailedDllOpenNamesTheSoPath)
{
    const std::string so = dir / "missing.so";
    const std::string reason = loaderReason(so, RTLD_NOW);
    EXPECT_EQ(nullptr, LoadSharedLibrary(dir / "missing.dll", RTLD_NOW));
    const std::string log = mainLog();
    EXPECT_NE(std::string::npos, log.find("open library \"" + so + "\" dlopen error: " + reason + "\n")) << log;
    // The log names the path that was tried, not the one the caller passed.
    EXPECT_EQ(std::string::npos, log.find("missing.dll")) << log;
}

// The whole error line: level, source, module routing and the quoted path with '&' escapes.
struct QuotedCase {
    const char* name;
    const char* file;
    const char* quoted;
};

void PrintTo(const QuotedCase& c, std::ostream* out)
{
    *out << c.name;
}

// LibraryLoad already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class LibraryErrorText : public LibraryLoad, public ::testing::WithParamInterface<QuotedCase> {};

TEST_P(LibraryErrorText, QuotesThePathWithAmpersandEscapes)
{
    // The file is not created, so the open fails for each name.
    const std::string path = dir / GetParam().file;
    const std::string reason = loaderReason(path, RTLD_NOW);
    EXPECT_EQ(nullptr, LoadSharedLibraryRaw(path, RTLD_NOW));
    const std::string log = mainLog();
    ASSERT_EQ(0u, log.find("ERROR|RefId:[")) << log;
    // The text in the RefId brackets is not compared; the check starts at the closing bracket and
    // runs to the end of the log, which therefore has to hold this one record. Only the quoted
    // path is escaped, and the loader's reason is expected as it came.
    const std::string tail = "] LoadSharedLibraryRaw - open library \"" + dir.path() + "/" + GetParam().quoted +
                             "\" dlopen error: " + reason + "\n\n";
    EXPECT_EQ(tail, log.substr(log.find(']'))) << log;
}

// Both '&' and '"' get an '&' in front: in &"&.so the three characters become &&, &" and &&,
// giving &&&"&&.so. Blanks and UTF-8 bytes pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryErrorText,
    ::testing::Values(QuotedCase{"Plain", "plain.so", "plain.so"},
                      QuotedCase{"Ampersand", "Foo&Bar.so", "Foo&&Bar.so"},
                      QuotedCase{"Quote", "a\"b.so", "a&\"b.so"},
                      QuotedCase{"Both", "&\"&.so", "&&&\"&&.so"},
                      QuotedCase{"Blank", "with blank.so", "with blank.so"},
                      QuotedCase{"NonAscii", "Pr\xC3\xBC" "fung.so", "Pr\xC3\xBC" "fung.so"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(LibraryLoad, ModeReachesTheLoaderUnchanged)
{
    const std::string so = plugin(QNL_PLUGIN_UNRESOLVED, "unresolved.so");
    // Immediate binding refuses a plug-in with a symbol nobody defines...
    const std::string reason = loaderReason(so, RTLD_NOW);
    EXPECT_EQ(nullptr, LoadSharedLibraryRaw(so, RTLD_NOW));
    EXPECT_NE(std::string::npos, mainLog().find(reason)) << mainLog();
    // ...lazy binding opens it...
    SharedLibrary* lazy = LoadSharedLibraryRaw(so, RTLD_LAZY);
    ASSERT_NE(nullptr, lazy);
    // ...and "no load" only finds what is already open.
    SharedLibrary* again = LoadSharedLibraryRaw(so, RTLD_LAZY | RTLD_NOLOAD);
    // This is a second reference to the same library, so it takes both frees below before the last
    // open can find nothing.
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(0, FreeSharedLibrary(again));
    EXPECT_EQ(0, FreeSharedLibrary(lazy));
    EXPECT_EQ(nullptr, LoadSharedLibraryRaw(so, RTLD_LAZY | RTLD_NOLOAD));
}

TEST_F(LibraryLoad, FreeDropsOnlyItsOwnReference)
{
    const std::string so = plugin(QNL_PLUGIN_VERSION, "shared.so");
    // A reference held outside the record, which has to outlive FreeSharedLibrary.
    void* elsewhere = ::dlopen(so.c_str(), RTLD_NOW);
    ASSERT_NE(nullptr, elsewhere);
    SharedLibrary* library = LoadSharedLibraryRaw(so, RTLD_NOW);
    ASSERT_NE(nullptr, library);
    EXPECT_EQ(0, FreeSharedLibrary(library));
    // Looked up and called after the free, which works only while the library is still mapped.
    const auto function = reinterpret_cast<VersionFunction>(::dlsym(elsewhere, "QNL_GetDllVersion"));
    ASSERT_NE(nullptr, function);
    EXPECT_STREQ("4.2.0.17", function());
    EXPECT_EQ(0, ::dlclose(elsewhere));
}

// A handle the caller already holds: the record takes it over and closes it.
TEST_F(LibraryLoad, RecordFromAHandleOwnsIt)
{
    const std::string so = plugin(QNL_PLUGIN_VERSION, "handle.so");
    void* handle = ::dlopen(so.c_str(), RTLD_NOW);
    ASSERT_NE(nullptr, handle);
    // From here on the test must not call dlclose on the handle itself; FreeSharedLibrary does
    // that.
    SharedLibrary* library = CreateSharedLibraryFromHandle(handle);
    EXPECT_NE(nullptr, GetFunction(library, "QNL_GetDllVersion"));
    EXPECT_EQ(0, FreeSharedLibrary(library));
    EXPECT_EQ(nullptr, ::dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD));
}

} // namespace
