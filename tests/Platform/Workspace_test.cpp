/*
 * These tests check how running processes are listed, named and terminated. Most build a small
 * process table in a temporary folder, point the root override at it and compare the listing with
 * the names expected; one launches a real program from a bundle folder and signals it. A process
 * is identified by its id together with its start time, and the termination test depends on that
 * pair. The fixture only writes files, so a test must set the override itself before it asks for
 * the listing.
 */
#include "platform/Task.h"
#include "TestUtils.h"
#include "platform/Workspace.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <map>
#include <thread>

#include <unistd.h>

using qnl::platform::RunningApplication;
using qnl::platform::Workspace;

namespace {

// Children started by these tests end with the test process (see the host programs).
const bool kParentNamed = ::setenv("QNL_TEST_PARENT", std::to_string(::getpid()).c_str(), 1) == 0;

// The entry is inserted as it stands, which lets a case supply a name of the wrong type, such as
// an integer.
std::string infoPlist(const std::string& nameEntry)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>" + nameEntry + "</dict></plist>\n";
}

std::string stringEntry(const std::string& key, const std::string& value)
{
    return "<key>" + key + "</key><string>" + value + "</string>";
}

// One process of a fixture /proc tree.
struct FixtureProcess {
    int pid;
    unsigned long uid;
    std::string program; // target of the exe link, as the system sees it; empty: no link
    std::string infoPlist; // written to the bundle's Contents/Info.plist when not empty
    std::string comm;
    // Kept apart from comm so that a case can put parentheses into the stat line, where the
    // command name is itself enclosed in parentheses.
    std::string commandInStat;
    const char* expectedName; // null: not listed
};

class WorkspaceFixture : public ::testing::Test {
protected:
    // The ASSERT in here only leaves this function; the calling test goes on, with the failure
    // recorded.
    void add(const FixtureProcess& p)
    {
        const std::string entry = root / ("proc/" + std::to_string(p.pid));
        // The Uid line lists the real, effective, saved and filesystem ids. The last two are 0
        // here, so a reader that took the wrong column would see root instead of the user.
        qnl::test::writeFile(entry + "/status", "Name:\t" + p.comm + "\nUid:\t" + std::to_string(p.uid) + "\t"
                                                    + std::to_string(p.uid) + "\t0\t0\n");
        // The start time is the 22nd field of the stat line, counted with the command as one
        // field. Process 10 gets 1010, so each process has a value of its own to check.
        qnl::test::writeFile(entry + "/stat", std::to_string(p.pid) + " (" + p.commandInStat
                                                  + ") S 1 1 1 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 "
                                                  + std::to_string(1000 + p.pid) + " 100 10\n");
        qnl::test::writeFile(entry + "/comm", p.comm + "\n");
        if (!p.program.empty()) {
            // The target need not exist, since a symbolic link may dangle; only its text is of
            // interest.
            ASSERT_EQ(0, ::symlink(p.program.c_str(), (entry + "/exe").c_str()));
        }
        if (!p.infoPlist.empty()) {
            // Going up twice turns "/apps/Renamed.app/Contents/MacOS/x" into
            // "/apps/Renamed.app/Contents". Dropping the leading slash then places the file below
            // the temporary root.
            std::string contents = boost::filesystem::path(p.program).parent_path().parent_path().string();
            qnl::test::writeFile(root / (contents.substr(1) + "/Info.plist"), p.infoPlist);
        }
    }

    qnl::test::TempDir root;
    qnl::test::ScopedOverrides overrides;
};

} // namespace

TEST_F(WorkspaceFixture, NamesEachProcessOfTheUserByItsBundleElseItsProgram)
{
    const unsigned long me = static_cast<unsigned long>(::getuid());
    // A CFBundleName string wins over the folder name (11); an absent, broken or non-string one
    // falls back to the folder without ".app" (12, 13, 14). Paths lacking either the "Contents"
    // level or an ".app" folder are no bundles (16, 17), and a folder called just ".app" leaves no
    // name, so the program's is used (22). Without an exe link the name comes from comm (19). The
    // " (deleted)" suffix does not hide the bundle (20), and 21 needs the stat line split at its
    // last closing parenthesis.
    const std::vector<FixtureProcess> processes = {
        {10, me, "/apps/Quenlar Dorvel.app/Contents/MacOS/dorvel", infoPlist(stringEntry("CFBundleName", "Quenlar Dorvel")),
         "dorvel", "dorvel", "Quenlar Dorvel"},
        {11, me, "/apps/Renamed.app/Contents/MacOS/x", infoPlist(stringEntry("CFBundleName", "Quenlar Dorvel")), "x", "x",
         "Quenlar Dorvel"},
        {12, me, "/other/Quenlar Dorvel.app/Contents/MacOS/y", "", "y", "y", "Quenlar Dorvel"},
        {13, me, "/broken/Folder Name.app/Contents/MacOS/z", "<plist><dict><key>", "z", "z", "Folder Name"},
        {14, me, "/typed/Typed.app/Contents/MacOS/t", infoPlist("<key>CFBundleName</key><integer>5</integer>"), "t", "t",
         "Typed"},
        {15, me, "/usr/bin/Quenlar Dorvel", "", "Quenlar Dorvel", "Quenlar Dorvel", "Quenlar Dorvel"},
        {16, me, "/opt/x.app/MacOS/prog", "", "prog", "prog", "prog"},
        {17, me, "/opt/Contents/MacOS/prog2", "", "prog2", "prog2", "prog2"},
        {18, me + 1, "/apps2/Quenlar Dorvel.app/Contents/MacOS/d", "", "d", "d", nullptr},
        {19, me, "", "", "kthreadd", "kthreadd", "kthreadd"},
        {20, me, "/gone/Gone.app/Contents/MacOS/g (deleted)", "", "g", "g", "Gone"},
        {21, me, "/usr/bin/odd", "", "odd", "odd) (name", "odd"},
        {22, me, "/apps3/.app/Contents/MacOS/e", "", "e", "e", "e"},
    };
    for (const FixtureProcess& p : processes)
        add(p);
    qnl::test::writeFile(root / "proc/acpi/info", "not a process");
    // The real table has such a link as well; following it would list process 10 twice.
    ASSERT_EQ(0, ::symlink("10", (root / "proc/self").c_str()));
    overrides->root = root.path();

    const std::vector<RunningApplication> listed = Workspace::runningApplications();
    std::vector<std::pair<int, std::string>> got;
    for (const RunningApplication& a : listed) {
        got.emplace_back(a.processId, a.localizedName);
        EXPECT_EQ(1000u + static_cast<unsigned>(a.processId), a.startTime) << a.processId;
    }
    std::vector<std::pair<int, std::string>> expected;
    for (const FixtureProcess& p : processes)
        if (p.expectedName)
            expected.emplace_back(p.pid, p.expectedName);
    // Comparing whole vectors checks order and completeness together: ids must ascend, and 18 must
    // be absent because it belongs to another user.
    EXPECT_EQ(expected, got);
}

// An Info.plist that is a folder or a FIFO names nothing: the bundle folder's name is used.
TEST(WorkspaceNames, InfoThatIsNoRegularFileFallsBackToTheFolderName)
{
    qnl::test::TempDir dir;
    const std::string info = dir / "Tool.app/Contents/Info.plist";
    // Besides the program, this creates the Contents folder that mkfifo and mkdir need. Nothing is
    // overridden, as the name is derived from the path given.
    qnl::test::writeFile(dir / "Tool.app/Contents/MacOS/tool", "");
    for (const bool fifo : {false, true}) {
        if (fifo)
            ASSERT_EQ(0, ::mkfifo(info.c_str(), 0600));
        else
            ASSERT_EQ(0, ::mkdir(info.c_str(), 0700));
        EXPECT_EQ("Tool", qnl::platform::Workspace::localizedNameForProgram(dir / "Tool.app/Contents/MacOS/tool"))
            << fifo;
        ASSERT_EQ(0, fifo ? ::unlink(info.c_str()) : ::rmdir(info.c_str()));
    }
}

TEST_F(WorkspaceFixture, MissingProcessTableListsNothing)
{
    // The root is an empty folder without a proc entry, so the result must be an empty list and
    // not an error.
    overrides->root = root.path();
    EXPECT_TRUE(Workspace::runningApplications().empty());
}

TEST(Workspace, FindsARealBundledProcessAndTerminatesOnlyTheOneListed)
{
    qnl::test::TempDir dir;
    const std::string macos = dir / "Quenlar Dorvel.app/Contents/MacOS";
    boost::filesystem::create_directories(macos);
    // The program is copied into a bundle folder without an Info.plist, so the name expected below
    // comes from the folder.
    boost::filesystem::copy_file(qnl::test::hostProgram("dorvel_app"), macos + "/dorvel_app");
    std::unique_ptr<qnl::platform::Task> task = qnl::platform::Task::launch(macos + "/dorvel_app", {});
    ASSERT_TRUE(task);

    RunningApplication found;
    for (const RunningApplication& a : Workspace::runningApplications())
        if (a.processId == task->processId())
            found = a;
    // If no entry matched, found keeps its initial values and the test ends here, before anything
    // is signalled.
    ASSERT_EQ(task->processId(), found.processId);
    EXPECT_EQ("Quenlar Dorvel", found.localizedName);

    // The same id with another start time is another process: left alone.
    RunningApplication stale = found;
    stale.startTime += 1;
    EXPECT_FALSE(Workspace::terminate(stale));
    // A signal takes a moment to act, so checking at once could find the process running even if
    // it had been signalled.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(task->isRunning());

    EXPECT_TRUE(Workspace::terminate(found));
    // The wait ends as soon as the process does and gives up after 30 seconds, so a failure cannot
    // hang the suite. steady_clock is unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (task->isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(task->isRunning());
    // The status is the signal's number, which shows that the program was ended by SIGTERM and did
    // not exit by itself.
    EXPECT_EQ(SIGTERM, task->terminationStatus());
    EXPECT_FALSE(Workspace::terminate(found)) << "an ended, reaped process is not signalled";
}
