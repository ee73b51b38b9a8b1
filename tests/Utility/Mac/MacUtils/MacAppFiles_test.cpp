// Scheduled-update, firmware-store and theme paths. The account search reads an account
// file and home folders below a fixture root; the per-user folders lie in a fake home.

#include "PathUtils.h"
#include "PathUtilsInternal.h"

#include "Converter.h"
#include "platform/ProcessInfo.h"
#include "TestUtils.h"
#include "ScopedOverrides.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;
using Quenlar::PathUtils;
namespace PathUtilsInternal = Quenlar::PathUtilsInternal;
using qnl::test::TempDir;
using qnl::test::writeFile;

namespace {

// Starts with a slash because it is appended straight to a home folder. The folder under "Quenlar"
// is fixed here, while the caller's own folder (see appData) carries the name of the running
// process, so the two never coincide in these tests unless the process has that name.
const std::string kDorvelFile = "/Library/Application Support/Quenlar/Quenlar Dorvel/Quenlar/ScheduledUpdates.json";

// Runs body in a forked child that, when this process is root, first becomes "nobody"
// (root opens every file); answers what the child wrote back, or "<child failed>".
std::string answerAsOrdinaryUser(const std::function<std::string()>& body)
{
    // The local name hides the system call, which is why the call below is written ::pipe.
    int pipe[2];
    if (::pipe(pipe) != 0)
        return "<no pipe>";
    // The child starts with a copy of this process's memory, so the overridden root and HOME hold
    // there too. A failed expectation inside the child would not reach the parent's test result,
    // so the answer travels through the pipe as text.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        // Groups go first and the user id last: once setuid has given up root, the process may no
        // longer change its groups. Exit code 99 marks a failed switch, so body never runs as root
        // by accident.
        if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
        const std::string answer = body();
        // A short or failed write becomes exit code 98 instead of a cut answer. Leaving by _exit
        // skips destructors and exit handlers, so the child's copies of the fixture and of the
        // test framework do no clean-up of their own.
        const bool written = ::write(pipe[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        ::_exit(written ? 0 : 98);
    }
    ::close(pipe[1]);
    std::string answer;
    char block[512];
    // The loop ends at end of file, which arrives only when every write end is closed; had the
    // parent kept its own open, read would wait forever. Answers longer than one block are joined
    // piece by piece.
    for (ssize_t n; (n = ::read(pipe[0], block, sizeof block)) > 0;)
        answer.append(block, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    // Waiting comes after the pipe has been drained, so a child with a long answer cannot hang on
    // a full pipe while the parent waits for it.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code, so WIFEXITED is asked first. The marker text
    // differs from any path a test expects, so a failed child fails the comparison.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : "<child failed>";
}

// A fixture root holding the account files and home folders, and a fake HOME for the
// calling process's own folders.
class AppFiles : public ::testing::Test {
protected:
    // Both folders exist before a test starts, but the root holds no account file yet: a test that
    // does not call accounts() runs without one.
    void SetUp() override
    {
        fs::create_directories(root);
        fs::create_directories(home);
        useHome(home);
        overrides->root = root;
    }
    // Replaces the whole overridden environment, so a later call in the same test drops the
    // earlier HOME.
    void useHome(const std::string& folder) { overrides->environment = qnl::test::Environment{{"HOME", folder}}; }
    void accounts(const std::string& passwd) { writeFile(root + "/etc/passwd", passwd); }
    // The desktop application's scheduled-updates file in an account's home folder.
    std::string dorvelFile(const std::string& account) { return root + "/home/" + account + kDorvelFile; }
    // The process name is asked at run time, because the folder is named after whichever test
    // program is running.
    std::string appData(const std::string& homeFolder)
    {
        return homeFolder + "/Library/Application Support/Quenlar/" + qnl::platform::processName();
    }

    // The order of these members matters. The root and home paths are built from dir, and
    // ownFolder from home, so each must be declared after what it uses. The overrides come last
    // and are therefore destroyed first, while the temporary folder still exists.
    TempDir dir;
    std::string root = dir / "root";
    std::string home = dir / "home";
    std::string ownFolder = appData(home) + "/Quenlar";
    qnl::test::ScopedOverrides overrides;
};

// bob stands before ann although his name and his user id (1001 against 1000) both sort after
// hers. A search that sorted by either would answer ann, so the tests can tell list order from any
// such order.
const char kTwoAccounts[] = "root:x:0:0::/root:/bin/sh\n"
                            "bob:x:1001:1001::/home/bob:/bin/sh\n"
                            "ann:x:1000:1000::/home/ann:/bin/sh\n";

// ---------------------------------------------------------------------------------------
// Map file names and the store folder

TEST(PstoreFilename, HexThenDecimalAtLeastFourDigitsNeverCut)
{
    struct Case {
        unsigned int first;
        unsigned int second;
        const char* name;
    };
    // Four digits are a minimum width, not a limit: 10 and 10 give 000a and 0010, while 65536 is
    // 0x10000 and keeps its five hex digits. The largest pair shows that the second number is
    // printed unsigned, as 4294967295 and not -1.
    const Case cases[] = {
        {0, 0, "psmap_0000_0000.xml"},          {0x2f, 5, "psmap_002f_0005.xml"},
        {0xffff, 9999, "psmap_ffff_9999.xml"},  {65536, 10000, "psmap_10000_10000.xml"},
        {0xabcdef, 1, "psmap_abcdef_0001.xml"}, {10, 10, "psmap_000a_0010.xml"},
        {0xffffffffu, 0xffffffffu, "psmap_ffffffff_4294967295.xml"},
    };
    for (const Case& c : cases) {
        // Text left in the string shows that the name replaces the old content and is not appended
        // to it.
        std::string out = "previous text";
        EXPECT_EQ(0, PathUtilsInternal::getPstoreFilename(c.first, c.second, out));
        EXPECT_EQ(c.name, out);
    }
}

// Asking for the path makes the per-process folder but nothing below it, so whoever stores a file
// there must first create the rest. The answer ends in a slash, ready for a file name to be
// appended.
TEST_F(AppFiles, PstorePathIsNamedNotMade)
{
    std::string out = "previous text";
    EXPECT_EQ(0, PathUtilsInternal::getPstorePath(out));
    EXPECT_EQ(appData(home) + "/Quenlar/FWUpgrade/", out);
    EXPECT_TRUE(fs::is_directory(appData(home)));
    EXPECT_FALSE(fs::exists(appData(home) + "/Quenlar"));
}

// ---------------------------------------------------------------------------------------
// Themes

TEST_F(AppFiles, ThemesFolderAndConfigurationAreNamedNotMade)
{
    // The bytes are UTF-8 for two letters beyond ASCII, with a space between the words. They check
    // that the narrow path survives the conversion to a wide string.
    const std::string nonAscii = dir / "h\xC3\xA9me \xCE\xA9";
    fs::create_directories(nonAscii);
    // The second round moves HOME within one process, so an answer remembered from the first round
    // would fail.
    for (const std::string& folder : {home, nonAscii}) {
        useHome(folder);
        const std::string themes = appData(folder) + "/Quenlar/Varnex/Murmel";
        EXPECT_EQ(Converter::ConvertUTF8ToWString(themes), PathUtils::getThemesDirectory());
        EXPECT_EQ(Converter::ConvertUTF8ToWString(themes + "/murmeling.config"), PathUtils::getThemesConfigFilePath());
        EXPECT_TRUE(fs::is_directory(appData(folder)));
        EXPECT_FALSE(fs::exists(appData(folder) + "/Quenlar"));
    }
}

// Runs a separate program with a real HOME variable, so none of this process's overrides are in
// play. The folder takes that program's name, appfiles_host, and the program itself reports that
// the themes folder does not exist.
TEST(AppFilesHost, ThemesOfAHostProcessLieInItsHome)
{
    TempDir dir;
    const std::string home = dir / "home";
    fs::create_directories(home);
    const qnl::test::ProcessResult result =
        qnl::test::runProcess({qnl::test::hostProgram("appfiles_host")}, {{"HOME", home}});
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string themes = home + "/Library/Application Support/Quenlar/appfiles_host/Quenlar/Varnex/Murmel";
    EXPECT_EQ("themes=" + themes + "\nthemesconfig=" + themes + "/murmeling.config\nthemes.exists=no\n", result.output);
    EXPECT_TRUE(fs::is_directory(home + "/Library/Application Support/Quenlar/appfiles_host"));
}

// ---------------------------------------------------------------------------------------
// The calling process's scheduled-update folder

TEST_F(AppFiles, ScheduledUpdateFolderIsMadeWithItsParents)
{
    std::string out = "previous text";
    EXPECT_TRUE(PathUtilsInternal::getArchivePathforScheduledUpdate(out));
    EXPECT_EQ(ownFolder, out);
    EXPECT_TRUE(fs::is_directory(ownFolder));
    // Asking again finds it; any entry of that name counts as present.
    out.clear();
    EXPECT_TRUE(PathUtilsInternal::getArchivePathforScheduledUpdate(out));
    EXPECT_EQ(ownFolder, out);
    // This works because the folder is still empty: fs::remove refuses a folder with content. The
    // regular file then takes its place, and the getter still answers true because only the
    // presence of the name counts.
    fs::remove(ownFolder);
    writeFile(ownFolder, "a file in the way");
    out.clear();
    EXPECT_TRUE(PathUtilsInternal::getArchivePathforScheduledUpdate(out));
    EXPECT_EQ(ownFolder, out);
}

// A home that is a regular file: no per-user folder can be made there.
class WithoutAppData : public AppFiles {
protected:
    // The base set-up must run first, since it makes the folders and sets a usable HOME that is
    // replaced here. A file as home stops even root from making folders below it, which
    // permissions alone would not.
    void SetUp() override
    {
        AppFiles::SetUp();
        writeFile(dir / "home-file", "not a folder");
        useHome(dir / "home-file");
    }
};

// The getters report failure in different ways: the archive getter returns false and the store
// getter 1, both leaving the caller's string untouched, while the theme getters still answer, with
// the base folder missing from the front.
TEST_F(WithoutAppData, GettersKeepOutOrAnswerRelativeNames)
{
    std::string out = "previous text";
    EXPECT_FALSE(PathUtilsInternal::getArchivePathforScheduledUpdate(out));
    EXPECT_EQ("previous text", out);
    EXPECT_EQ(1, PathUtilsInternal::getPstorePath(out));
    EXPECT_EQ("previous text", out);
    EXPECT_EQ(L"Quenlar/Varnex/Murmel", PathUtils::getThemesDirectory());
    EXPECT_EQ(L"Quenlar/Varnex/Murmel/murmeling.config", PathUtils::getThemesConfigFilePath());
    // No account holds the file either.
    accounts(kTwoAccounts);
    // With neither an account's file nor an own folder, the bare file name remains. It has no
    // folder part, and the two neighbouring names are expected below the name itself.
    EXPECT_EQ("ScheduledUpdates.json", PathUtilsInternal::getScheduledUpdatesJsonFilePath());
    EXPECT_EQ("ScheduledUpdates.json/UpdatesStatus.json", PathUtilsInternal::getUpdatesStatusJsonFilePath());
    EXPECT_EQ("ScheduledUpdates.json/ReconnectRequired", PathUtilsInternal::getReconnectRequiredFilePath());
}

// ---------------------------------------------------------------------------------------
// The account search

TEST_F(AppFiles, FirstAccountInListOrderWinsEvenIfNotTheCaller)
{
    accounts(kTwoAccounts);
    writeFile(dorvelFile("ann"), "{}");
    writeFile(dorvelFile("bob"), "{}");
    writeFile(dorvelFile("root"), "{}"); // a system account: never searched
    const std::string bob = dorvelFile("bob");
    EXPECT_EQ(bob, PathUtilsInternal::getScheduledUpdatesJsonFilePath());
    // The neighbours are expected beside the file that was found, in bob's folder, not in the
    // caller's.
    const std::string folder = fs::path(bob).parent_path().string();
    EXPECT_EQ(folder + "/UpdatesStatus.json", PathUtilsInternal::getUpdatesStatusJsonFilePath());
    EXPECT_EQ(folder + "/ReconnectRequired", PathUtilsInternal::getReconnectRequiredFilePath());
    // The search found a file, so the caller's own folder was not made.
    EXPECT_FALSE(fs::exists(appData(home)));
}

TEST_F(AppFiles, EntriesThatDoNotOpenArePassedOver)
{
    accounts("bob:x:1001:1001::/home/bob:/bin/sh\n"
             "carl:x:1002:1002::/home/carl:/bin/sh\n"
             "dana:x:1003:1003::/home/dana:/bin/sh\n"
             "ann:x:1000:1000::/home/ann:/bin/sh\n");
    // Neither create_symlink nor mkfifo makes parent folders, so they are created beforehand here
    // and in the FIFO test.
    fs::create_directories(fs::path(dorvelFile("bob")).parent_path());
    fs::create_symlink(dorvelFile("bob") + ".missing", dorvelFile("bob")); // dangling
    fs::create_directories(fs::path(dorvelFile("carl")).parent_path());
    // The link names itself, so opening it fails with a loop error instead of "not found". ann
    // comes last in the list, so the search has to survive three different failures to reach her.
    fs::create_symlink(dorvelFile("carl"), dorvelFile("carl")); // a loop
    // dana has no such file at all
    writeFile(dorvelFile("ann"), "{}");
    EXPECT_EQ(dorvelFile("ann"), PathUtilsInternal::getScheduledUpdatesJsonFilePath());
}

TEST_F(AppFiles, AFileTheCallerMayNotReadIsPassedOver)
{
    accounts(kTwoAccounts);
    writeFile(dorvelFile("bob"), "{}");
    writeFile(dorvelFile("ann"), "{}");
    // Mode 0600 shuts out the child once it has become another user. The next two modes let that
    // user in again where it is needed: through the temporary folder, and into home, where the
    // fallback must create folders.
    fs::permissions(dorvelFile("bob"), fs::perms(0600));
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(home, fs::perms(0777));
    EXPECT_EQ(dorvelFile("ann"), answerAsOrdinaryUser(PathUtilsInternal::getScheduledUpdatesJsonFilePath));
    fs::permissions(dorvelFile("ann"), fs::perms(0600));
    // Neither file is readable: the fallback in the caller's own home.
    EXPECT_EQ(ownFolder + "/ScheduledUpdates.json", answerAsOrdinaryUser(PathUtilsInternal::getScheduledUpdatesJsonFilePath));
}

TEST_F(AppFiles, WhatIsNoRegularFileIsPassedOverWithoutWaiting)
{
    // A FIFO would block whoever reads the answer; a folder cannot be read at all.
    accounts(kTwoAccounts);
    fs::create_directories(fs::path(dorvelFile("bob")).parent_path());
    // Readable by everyone, so it is the kind of entry and not its permissions that rules it out.
    ASSERT_EQ(0, ::mkfifo(dorvelFile("bob").c_str(), 0644));
    fs::create_directories(dorvelFile("ann"));
    EXPECT_EQ(ownFolder + "/ScheduledUpdates.json", PathUtilsInternal::getScheduledUpdatesJsonFilePath());
    // bob's FIFO stays in place, so the search still has to step over it to reach ann's new file.
    fs::remove(dorvelFile("ann"));
    writeFile(dorvelFile("ann"), "{}");
    EXPECT_EQ(dorvelFile("ann"), PathUtilsInternal::getScheduledUpdatesJsonFilePath());
    // A link to a regular file is that file.
    fs::remove(dorvelFile("bob"));
    // The answer is the path of the link in bob's folder, not the path it leads to, which keeps
    // the neighbouring files in bob's folder too.
    fs::create_symlink(dorvelFile("ann"), dorvelFile("bob"));
    EXPECT_EQ(dorvelFile("bob"), PathUtilsInternal::getScheduledUpdatesJsonFilePath());
}

TEST_F(AppFiles, NoAccountFileFallsBackToTheCallersFolderAndMakesIt)
{
    // The null round must come first, because the account file stays once written. The cast gives
    // both list elements the same type; a plain nullptr beside an array would not deduce.
    for (const char* passwd : {static_cast<const char*>(nullptr), kTwoAccounts}) {
        if (passwd != nullptr)
            accounts(passwd);
        // Removes what the previous round made, so each round proves anew that the search creates
        // the folder.
        fs::remove_all(home + "/Library");
        EXPECT_EQ(ownFolder + "/ScheduledUpdates.json", PathUtilsInternal::getScheduledUpdatesJsonFilePath());
        EXPECT_TRUE(fs::is_directory(ownFolder));
        EXPECT_EQ(ownFolder + "/UpdatesStatus.json", PathUtilsInternal::getUpdatesStatusJsonFilePath());
        EXPECT_EQ(ownFolder + "/ReconnectRequired", PathUtilsInternal::getReconnectRequiredFilePath());
    }
}

TEST_F(AppFiles, EachCallSearchesAnew)
{
    // The answer moves from the fallback to ann, then to bob, who stands earlier in the list, and
    // back to the fallback once both files are gone. Keeping any earlier answer would break one of
    // these steps.
    accounts(kTwoAccounts);
    EXPECT_EQ(ownFolder + "/ScheduledUpdates.json", PathUtilsInternal::getScheduledUpdatesJsonFilePath());
    writeFile(dorvelFile("ann"), "{}");
    EXPECT_EQ(dorvelFile("ann"), PathUtilsInternal::getScheduledUpdatesJsonFilePath());
    writeFile(dorvelFile("bob"), "{}");
    EXPECT_EQ(fs::path(dorvelFile("bob")).parent_path().string() + "/ReconnectRequired",
              PathUtilsInternal::getReconnectRequiredFilePath());
    fs::remove(dorvelFile("bob"));
    fs::remove(dorvelFile("ann"));
    EXPECT_EQ(ownFolder + "/UpdatesStatus.json", PathUtilsInternal::getUpdatesStatusJsonFilePath());
}

TEST_F(AppFiles, FilesBesideStayInTheFolderOfTheAnswer)
{
    // A folder on the way that carries the file's own name must not move the answer.
    const std::string oddHome = dir / "ScheduledUpdates.json/home";
    fs::create_directories(oddHome);
    useHome(oddHome);
    const std::string folder = appData(oddHome) + "/Quenlar";
    EXPECT_EQ(folder + "/ScheduledUpdates.json", PathUtilsInternal::getScheduledUpdatesJsonFilePath());
    EXPECT_EQ(folder + "/UpdatesStatus.json", PathUtilsInternal::getUpdatesStatusJsonFilePath());
    EXPECT_EQ(folder + "/ReconnectRequired", PathUtilsInternal::getReconnectRequiredFilePath());
}

} // namespace

namespace {

// Several processes of the suite may make the same folder at once; losing the race to
// create it is no failure.
class AppFilesConcurrency : public AppFiles {};

TEST_F(AppFilesConcurrency, RacingCallersAllMakeTheFolder)
{
    accounts(kTwoAccounts);
    for (int round = 0; round < 5; ++round) {
        // Without this only the first round would race; later ones would find the folder ready.
        fs::remove_all(home + "/Library");
        std::vector<std::string> answers(8);
        // Ints rather than bools: vector<bool> packs several elements into one byte, and threads
        // writing neighbouring elements would then race. Each thread writes only its own slots, so
        // no lock is needed.
        std::vector<int> made(8, 0);
        std::vector<std::thread> threads;
        // The index is captured by value because the loop goes on changing it while the threads
        // run. Even threads keep the archive getter's answer and odd ones go on to the account
        // search, so both routes to the folder are used at once.
        for (std::size_t i = 0; i < answers.size(); ++i)
            threads.emplace_back([&, i] {
                std::string out;
                made[i] = PathUtilsInternal::getArchivePathforScheduledUpdate(out) ? 1 : 0;
                answers[i] = i % 2 == 0 ? out : PathUtilsInternal::getScheduledUpdatesJsonFilePath();
            });
        for (std::thread& t : threads)
            t.join();
        // Results are checked only after all threads have been joined, so the vectors are no
        // longer being written.
        for (std::size_t i = 0; i < answers.size(); ++i) {
            EXPECT_EQ(1, made[i]);
            EXPECT_EQ(i % 2 == 0 ? ownFolder : ownFolder + "/ScheduledUpdates.json", answers[i]);
        }
    }
}

} // namespace
