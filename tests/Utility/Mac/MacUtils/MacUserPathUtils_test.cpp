/*
 * Runs a small host program inside a made-up application bundle, with HOME and TMPDIR pointing
 * into a temporary folder, and checks which user folders it names and which it really creates. The
 * host gives its results back as a map from key to text, so the tests compare strings first and
 * then look at the disk. The parameterised tests add an Info.plist before the run to vary the
 * folder name. The last two tests call PathUtils directly in the test process, with the
 * environment replaced through ScopedOverrides, because they need threads or a changed current
 * folder.
 */
#include "PathLayout.h"
#include "PathUtils.h"
#include "TestUtils.h"
#include "ScopedOverrides.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <thread>

namespace fs = boost::filesystem;
using qnl::test::Answers;
using qnl::test::TempDir;

namespace {

// Starts and ends with a slash, so a home path without a trailing slash goes before it and a bare
// folder name after it.
const std::string support = "/Library/Application Support/Quenlar/";

// compare() clamps the count to the text's length, so a text shorter than the prefix is unequal:
// "/tm" against "/tmp/" gives false.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// An application bundle with the host program and the library, a fake home and a
// temporary folder, all inside one temporary folder.
class UserFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = qnl::test::installHost(dir / "A.app/Contents/MacOS", "dorvelhost");
        qnl::test::installLibrary(dir / "A.app/Contents/Frameworks/Varnex.framework");
        fs::create_directories(home);
        fs::create_directories(tmp);
    }
    void writeInfo(const std::string& body)
    {
        // The body goes into the dict unescaped, which lets a case pass markup that does not
        // parse.
        qnl::test::writeFile(dir / "A.app/Contents/Info.plist",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
                                 "</dict></plist>\n");
    }
    Answers run(const std::string& command, const std::string& homeFolder)
    {
        return qnl::test::runHost(program, {command}, {{"HOME", homeFolder}, {"TMPDIR", tmp}});
    }
    Answers run(const std::string& command) { return run(command, home); }

    // Must stay the first member: members are initialised in declaration order, and home and tmp
    // are built from it.
    TempDir dir;
    std::string program;
    std::string home = dir / "home";
    std::string tmp = dir / "tmp";
};

struct NameCase {
    // Becomes part of the test's name, so it has to be unique among the cases and made of letters
    // and digits.
    const char* name;
    const char* info; // nullptr: no Info.plist at all
    // Expected last component of the application-data path.
    const char* folder;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// raw bytes.
void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.name;
}

// Adds WithParamInterface instead of TestWithParam, since UserFolders already brings in the
// ::testing::Test base.
class UserFolderNames : public UserFolders, public ::testing::WithParamInterface<NameCase> {};

TEST_P(UserFolderNames, NamedAfterBundleElseProcess)
{
    // Has to happen before the run, because the host reads its bundle's file while it answers.
    if (GetParam().info != nullptr)
        writeInfo(GetParam().info);
    const Answers a = run("user");
    EXPECT_EQ("0", a.at("appdata.rc"));
    EXPECT_EQ(home + support + GetParam().folder, a.at("appdata"));
    EXPECT_TRUE(fs::is_directory(a.at("appdata")));
}

// A text CFBundleName is used as it is, also beyond ASCII. A missing file, a missing key, a number
// or a file that does not parse each fall back to the process name, dorvelhost.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserFolderNames,
    ::testing::Values(NameCase{"BundleName", "<key>CFBundleName</key><string>Quenlar Dorvel</string>", "Quenlar Dorvel"},
                      NameCase{"NonAsciiBundleName", "<key>CFBundleName</key><string>D\xC3\xB6rvel \xCE\xA9</string>",
                               "D\xC3\xB6rvel \xCE\xA9"},
                      NameCase{"NoInfoFile", nullptr, "dorvelhost"},
                      NameCase{"NoBundleName", "<key>CFBundleIdentifier</key><string>x.y</string>", "dorvelhost"},
                      NameCase{"BundleNameNotText", "<key>CFBundleName</key><integer>7</integer>", "dorvelhost"},
                      NameCase{"UnreadableInfo", "<key>CFBundleName</key><string>unterminated", "dorvelhost"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(UserFolders, CreatesEverythingInsideHomeAndTemporaryFolderOnly)
{
    // Taken before the host runs, so that the loop at the end can tell new entries from those
    // SetUp made.
    const std::vector<std::string> before = qnl::test::treeOf(dir.path());
    const Answers a = run("user");
    const std::string d = home + support + "dorvelhost";
    EXPECT_EQ("0", a.at("appdata.rc"));
    EXPECT_EQ(d, a.at("appdata"));
    EXPECT_EQ(d + "/temporary", a.at("tempurl"));
    EXPECT_EQ("yes", a.at("tempurl.dir"));
    EXPECT_EQ("no", a.at("error"));
    // Below the application's own folder comes a second Quenlar level, giving
    // .../Quenlar/dorvelhost/Quenlar/VarnickUser.config.
    EXPECT_EQ(d + "/Quenlar/VarnickUser.config", a.at("userconfig"));
    EXPECT_EQ(d + "/Quenlar", a.at("deviceconfig"));
    EXPECT_EQ(a.at("deviceconfig"), a.at("plugins"));
    EXPECT_EQ(d + "/Quenlar/NotificationsSchedule.json", a.at("notifications"));
    EXPECT_FALSE(qnl::test::exists(d + "/Quenlar")) << "the configuration folder is named, not made";

    for (const char* key : {"unique1", "unique2"}) {
        EXPECT_EQ("true", a.at(std::string(key) + ".ok"));
        EXPECT_EQ(fs::path(d + "/temporary"), fs::path(a.at(key)).parent_path()) << a.at(key);
        EXPECT_TRUE(fs::is_directory(a.at(key)));
        // A trailing slash would also make parent_path() return the folder itself instead of its
        // parent.
        EXPECT_NE('/', a.at(key).back());
    }
    EXPECT_NE(a.at("unique1"), a.at("unique2"));
    for (const char* key : {"temppath1", "temppath2"}) {
        EXPECT_EQ("true", a.at(std::string(key) + ".ok"));
        EXPECT_EQ(fs::path(tmp), fs::path(a.at(key)).parent_path()) << a.at(key);
        EXPECT_TRUE(fs::is_directory(a.at(key)));
    }
    EXPECT_NE(a.at("temppath1"), a.at("temppath2"));
    for (const char* key : {"tempfile1", "tempfile2"}) {
        EXPECT_EQ("true", a.at(std::string(key) + ".ok"));
        EXPECT_EQ(fs::path(tmp), fs::path(a.at(key)).parent_path());
        EXPECT_EQ(".tmp", fs::path(a.at(key)).extension().string());
        EXPECT_FALSE(qnl::test::exists(a.at(key))) << "only the name is made";
    }
    EXPECT_NE(a.at("tempfile1"), a.at("tempfile2"));

    // Every new entry lies in the fake home or the temporary folder.
    std::set<std::string> old(before.begin(), before.end());
    for (const std::string& entry : qnl::test::treeOf(dir.path())) {
        if (old.count(entry) == 0) {
            // Entries begin with a slash and are relative to the root of the tree. The home and
            // tmp folders already exist in the earlier listing, so only things below them can be
            // new.
            EXPECT_TRUE(startsWith(entry, "/home/") || startsWith(entry, "/tmp/")) << entry;
        }
    }
}

TEST_F(UserFolders, SecondProcessGetsOtherUniqueNames)
{
    const Answers first = run("user");
    const Answers second = run("user");
    for (const char* key : {"unique1", "unique2", "temppath1", "temppath2", "tempfile1", "tempfile2"}) {
        EXPECT_NE(first.at(key), second.at(key)) << key;
        // Also compares across kinds, so a name from one call may not turn up as the answer of
        // another.
        EXPECT_NE(first.at("unique1"), second.at(key));
    }
}

// The application-data call still succeeds and names the path although a file sits there. The
// failure shows only when the temporary folder is to be made below that file, as ENOTDIR.
TEST_F(UserFolders, OrdinaryFileWhereFolderShouldBe)
{
    const std::string d = home + support + "dorvelhost";
    qnl::test::writeFile(d, "not a folder");
    const Answers a = run("user");
    EXPECT_EQ("0", a.at("appdata.rc"));
    EXPECT_EQ(d, a.at("appdata"));
    EXPECT_EQ(d + "/temporary", a.at("tempurl"));
    EXPECT_EQ("yes", a.at("error"));
    EXPECT_EQ("POSIX", a.at("error.domain"));
    EXPECT_EQ(std::to_string(ENOTDIR), a.at("error.code"));
    EXPECT_EQ("false", a.at("unique1.ok"));
    // A failed call must leave the caller's string as it was.
    EXPECT_EQ("<unchanged>", a.at("unique1"));
    EXPECT_EQ("true", a.at("temppath1.ok")) << "the system temporary folder does not depend on it";
    EXPECT_EQ(d + "/Quenlar", a.at("deviceconfig"));
    // The file in the way is neither replaced nor removed.
    EXPECT_EQ("not a folder", qnl::test::readFile(d));
    EXPECT_EQ("false", run("delete").at("delete"));
}

TEST_F(UserFolders, UnavailableDirectory)
{
    // An ordinary file as a path component stops folder creation for every user, root included,
    // which removed permissions would not.
    qnl::test::writeFile(dir / "blocker", "x");
    const std::string badHome = dir / "blocker/home";
    const Answers a = qnl::test::runHost(program, {"user"}, {{"HOME", badHome}, {"TMPDIR", tmp}});
    EXPECT_EQ("1", a.at("appdata.rc"));
    EXPECT_EQ("<unchanged>", a.at("appdata"));
    EXPECT_EQ("<nil>", a.at("tempurl"));
    EXPECT_EQ("yes", a.at("error"));
    // This error has its own domain and code 0, unlike the POSIX error for a file in the folder's
    // place.
    EXPECT_EQ("can not get app directory", a.at("error.domain"));
    EXPECT_EQ("0", a.at("error.code"));
    EXPECT_EQ("0", a.at("error.userinfo"));
    EXPECT_EQ("false", a.at("unique1.ok"));
    EXPECT_EQ("<unchanged>", a.at("unique1"));
    // Without a base folder the answers are empty, not a relative remainder such as "/Quenlar".
    for (const char* key : {"userconfig", "deviceconfig", "plugins", "notifications"})
        EXPECT_EQ("", a.at(key)) << key;
    EXPECT_EQ("false", qnl::test::runHost(program, {"delete"}, {{"HOME", badHome}, {"TMPDIR", tmp}}).at("delete"));
}

TEST_F(UserFolders, NullErrorOnUnavailableDirectoryTouchesNothing)
{
    qnl::test::writeFile(dir / "blocker", "x");
    // Listed after the blocker is written, so the two listings must match exactly.
    const std::vector<std::string> before = qnl::test::treeOf(dir.path());
    const Answers a = qnl::test::runHost(program, {"nullerror"}, {{"HOME", dir / "blocker/home"}, {"TMPDIR", tmp}});
    EXPECT_EQ("<nil>", a.at("tempurl"));
    EXPECT_EQ(before, qnl::test::treeOf(dir.path()));
}

TEST_F(UserFolders, DeleteRemovesTemporaryFolderWithUniqueFolders)
{
    const Answers a = run("user");
    // Stops here on failure; otherwise the checks that the folders are gone would pass without
    // anything having been deleted.
    ASSERT_TRUE(fs::is_directory(a.at("unique1")));
    EXPECT_EQ("true", run("delete").at("delete"));
    EXPECT_FALSE(qnl::test::exists(a.at("tempurl")));
    EXPECT_FALSE(qnl::test::exists(a.at("unique1")));
    EXPECT_TRUE(fs::is_directory(a.at("appdata")));
}

// Deleting succeeds with nothing to delete, and as a side effect leaves the application-data
// folder behind.
TEST_F(UserFolders, DeleteWithoutTemporaryFolderCreatesAndRemovesIt)
{
    EXPECT_EQ("true", run("delete").at("delete"));
    const std::string d = home + support + "dorvelhost";
    EXPECT_TRUE(fs::is_directory(d));
    EXPECT_FALSE(qnl::test::exists(d + "/temporary"));
}

// In-process: many threads asking for unique folders at once get distinct, existing ones.
class UserFoldersConcurrency : public ::testing::Test {
protected:
    void SetUp() override
    {
        overrides->environment = qnl::test::Environment{{"HOME", dir / "home"}, {"TMPDIR", dir / "tmp"}};
    }
    TempDir dir;
    // Declared after dir, so it is destroyed first and the replaced environment ends before its
    // folders go.
    qnl::test::ScopedOverrides overrides;
};

TEST_F(UserFoldersConcurrency, ConcurrentCallersGetDistinctFolders)
{
    std::mutex mutex;
    std::set<std::string> folders;
    std::vector<std::thread> threads;
    constexpr int perThread = 20;
    constexpr int threadCount = 8;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                std::string unique;
                std::string system;
                // Both calls run outside the lock. Taking it earlier would serialise them and the
                // test would no longer exercise concurrent use.
                const bool uniqueOk = Quenlar::PathUtils::getUniqueTemporaryFolder(unique);
                const bool systemOk = Quenlar::PathUtils::getTemporaryPath(system);
                std::lock_guard<std::mutex> lock(mutex);
                EXPECT_TRUE(uniqueOk);
                EXPECT_TRUE(systemOk);
                folders.insert(unique);
                folders.insert(system);
            }
        });
    }
    // After the joins no thread touches the set, so it is read without the lock.
    for (std::thread& thread : threads)
        thread.join();
    // 2 * 20 * 8 = 320 names; a name given out twice would make the set smaller.
    EXPECT_EQ(static_cast<std::size_t>(2 * perThread * threadCount), folders.size());
    for (const std::string& folder : folders) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        EXPECT_TRUE(startsWith(folder, dir.path() + "/")) << folder;
    }
}

// Relative HOME and TMPDIR values name no folder: nothing is answered or made below the
// current folder, whichever it is (for a daemon, "/").
TEST(RelativeEnvironment, NamesNoFolderBelowTheCurrentOne)
{
    TempDir work;
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so results are only collected here and are
    // checked after it has been restored.
    fs::current_path(work.path());
    qnl::test::ScopedOverrides overrides;
    overrides->environment = qnl::test::Environment{{"HOME", "rel/dir"}, {"TMPDIR", "rel/tmp"}};
    std::string appData = "<unchanged>";
    const int appDataRc = Quenlar::PathUtils::getUserAppDataDirectory(appData);
    std::string unique = "<unchanged>";
    const bool uniqueOk = Quenlar::PathUtils::getUniqueTemporaryFolder(unique);
    const std::wstring config = Quenlar::PathUtils::getUserConfigFilePath();
    std::string file;
    const bool fileOk = Quenlar::PathUtils::getTemporaryFile(file);
    std::string system;
    const bool systemOk = Quenlar::PathUtils::getTemporaryPath(system);
    fs::current_path(before);

    EXPECT_EQ(1, appDataRc);
    EXPECT_EQ("<unchanged>", appData);
    EXPECT_FALSE(uniqueOk);
    EXPECT_EQ("<unchanged>", unique);
    EXPECT_EQ(L"", config);
    // The system temporary folder is then the default one.
    EXPECT_TRUE(fileOk);
    EXPECT_TRUE(startsWith(file, "/tmp/")) << file;
    EXPECT_TRUE(systemOk);
    EXPECT_TRUE(startsWith(system, "/tmp/")) << system;
    EXPECT_TRUE(fs::is_directory(system)) << system;
    // "/tmp/" has 5 characters, so the size check keeps remove_all away from the whole folder
    // should the answer be just that. The file needs no removal, since only its name is made.
    if (systemOk && startsWith(system, "/tmp/") && system.size() > 5)
        fs::remove_all(system);
    EXPECT_EQ(std::vector<std::string>{}, qnl::test::listFolder(work.path()));
}

} // namespace
