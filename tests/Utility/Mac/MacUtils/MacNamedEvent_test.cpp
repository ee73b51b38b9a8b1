// Every test here uses the one FIFO path of the named event; CTest runs them one at a time
// (a resource lock, see tests/events.cmake).

#include "InternalNamedEvent.h"
#include "LogWriter.h"
#include "SystemUtils.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Quenlar::SystemUtils;
namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Children started by these tests end with the test process (see the host programs).
const bool kParentNamed = ::setenv("QNL_TEST_PARENT", std::to_string(::getpid()).c_str(), 1) == 0;

// The tests plant, watch and clear entries at this path, so it has to equal the path the event
// itself uses; otherwise the waits for a FIFO run into their time limit.
const std::string kFifo = "/tmp/fifoDaemonDorvel";
const std::string kConfig = QNL_SOURCE_DIR "/examples/config/log4cxx.xml";
// These four prefixes hold the whole signature that a log line starts with. Changing a method's
// name, class, return type or parameters means changing the string here too, or the counts that
// expect a line find none.
const std::string kWaitSource = "virtual bool Quenlar::SystemUtils::MacPlatformNamedEvent::Wait() - ";
const std::string kSetSource = "virtual void Quenlar::SystemUtils::MacPlatformNamedEvent::Set() - ";
const std::string kCloseSource = "void Quenlar::SystemUtils::MacPlatformNamedEvent::CloseRunningDorvel() - ";
const std::string kCreateSource =
    "static Quenlar::SystemUtils::NamedEvent *Quenlar::SystemUtils::NamedEvent::CreateNamedSystemEvent(const char *) - ";

// Polls every 10 ms on a steady clock, so a change of the system time cannot shorten or stretch
// the limit. The condition runs many times, and some callers rely on that by putting the action to
// be repeated inside it.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline, so that a condition that came true during the final sleep
    // still counts.
    return condition();
}

// lstat looks at the entry itself, so a link that points to a FIFO is not taken for one.
bool isFifo(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// True for a dangling link as well, because the link is not followed. A check that follows links
// would call the path empty while an entry still lies there.
bool entryAt(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Removes whatever lies there, including a folder with contents, but takes away only the link when
// it is a link. Errors are dropped because the path is usually empty already.
void clearFifoPath()
{
    boost::system::error_code ec;
    fs::remove_all(kFifo, ec);
}

// Counts matching lines, not matches: a line that holds the text twice still adds 1.
size_t countLines(const std::string& logFile, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : qnl::test::readLines(logFile))
        n += line.find(text) != std::string::npos;
    return n;
}

std::string longName(size_t length, char fill = 'n')
{
    return std::string(length, fill);
}

class NamedEventTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears the path before the test as well as after it, since a run that was broken off may
        // have left an entry behind.
        clearFifoPath();
        ASSERT_EQ(0, LogWriter_init(kConfig.c_str(), logs.path().c_str(), "Host", nullptr));
    }
    // GoogleTest calls this even after a failed ASSERT in the test body, so the processes are
    // released and the path is cleared on that way out too.
    void TearDown() override
    {
        for (Process* p : started)
            p->Release();
        clearFifoPath();
    }

    std::string hostLog() const { return logs / "Host.log"; }
    size_t hostLines(const std::string& text) const { return countLines(hostLog(), text); }

    // The fixture keeps each process it started and releases it in TearDown, so a test must not
    // call Release on the result. A null result is handed back but not stored, which keeps that
    // loop free of null checks.
    Process* start(const std::string& program, const std::vector<std::string>& arguments)
    {
        Process* p = Process::StartNewProcess(program, arguments);
        if (p)
            started.push_back(p);
        return p;
    }
    // The application side, waiting for `name`, logging into its own folder.
    Process* startApplication(const std::string& name)
    {
        return start(qnl::test::hostProgram("event_application"), {appLogs.path(), kConfig, name});
    }
    std::string appLog() const { return appLogs / "event_application.log"; }

    // Runs the daemon side until the waiting application has taken a message: a Set that
    // comes between the FIFO's creation and the reader's open finds no reader and is lost,
    // as a Set with nobody waiting is.
    bool deliver(Process* application, const std::string& name, const std::string& logFolder = "-")
    {
        // The waiting side creates the FIFO, so a daemon started before it appears could reach
        // nobody.
        if (!waitUntil([] { return isFifo(kFifo); }))
            return false;
        // The application ends once its Wait has returned, so its end is the proof of delivery.
        // Each of the 50 attempts allows it one second. The daemon may therefore run more than
        // once, and tests can expect only a minimum number of lines in its log.
        for (int attempt = 0; attempt < 50; ++attempt) {
            const qnl::test::ProcessResult r =
                qnl::test::runProcess({qnl::test::hostProgram("event_daemon"), logFolder, kConfig, name});
            // A daemon that fails is reported at once with its output; only a message that was not
            // taken is worth repeating.
            if (r.exitCode != 0) {
                ADD_FAILURE() << r.output;
                return false;
            }
            if (waitUntil([&] { return !application->IsRunning(); }, std::chrono::seconds(1)))
                return true;
        }
        return false;
    }

    // An application bundle (or, without ".app", a plain program) running the stand-in
    // desktop application from a copy in the temporary folder.
    std::string install(const std::string& folder, const char* bundleName)
    {
        std::string program;
        // The length test keeps compare from starting before the beginning of a short name. For
        // "Other.app", 9 characters long, the comparison starts at 5 and finds ".app".
        if (folder.size() > 4 && folder.compare(folder.size() - 4, 4, ".app") == 0) {
            fs::create_directories(apps / (folder + "/Contents/MacOS"));
            program = apps / (folder + "/Contents/MacOS/dorvel_app");
            if (bundleName)
                qnl::test::writeFile(apps / (folder + "/Contents/Info.plist"),
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                     "<key>CFBundleName</key><string>"
                                         + std::string(bundleName) + "</string></dict></plist>\n");
        } else {
            // Only the bin folder is created, so outside a bundle the name must be a plain file
            // name without a slash.
            fs::create_directories(apps / "bin");
            program = apps / ("bin/" + folder);
        }
        // copy_file without options refuses to overwrite, so within one test each folder name can
        // be installed only once.
        fs::copy_file(qnl::test::hostProgram("dorvel_app"), program);
        return program;
    }

    qnl::test::TempDir logs;
    qnl::test::TempDir appLogs;
    qnl::test::TempDir apps;
    std::vector<Process*> started;
};

} // namespace

// ---- between two processes ----

struct ExchangeCase {
    const char* name;
    std::string waitFor;
    std::string set;
    bool matched;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name;
// without it the output would show the raw bytes of the struct.
void PrintTo(const ExchangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class NamedEventExchange : public NamedEventTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(NamedEventExchange, ApplicationTakesTheDaemonsMessage)
{
    const ExchangeCase& c = GetParam();
    Process* app = startApplication(c.waitFor);
    ASSERT_NE(nullptr, app);
    qnl::test::TempDir daemonLogs;
    ASSERT_TRUE(deliver(app, c.set, daemonLogs.path()));
    // The exit code carries the result of Wait: 0 when the message was the awaited name, 1 when it
    // was another. In both cases the message ends the Wait.
    EXPECT_EQ(c.matched ? 0 : 1, app->GetExitCode());
    // A matching message writes two lines, one for having read something and one for the match;
    // another name writes only the first.
    EXPECT_EQ(c.matched ? 2u : 1u, countLines(appLog(), "INFO  RefId:["));
    EXPECT_EQ(1u, countLines(appLog(), kWaitSource + "Read a message from Daemon"));
    // The text of this line is fixed: it is expected for "Host_Event_1" just as for
    // "Varnick_Scheduled_Event".
    EXPECT_EQ(c.matched ? 1u : 0u, countLines(appLog(), kWaitSource + "Read Varnick_Scheduled_Event from Daemon"));
    EXPECT_EQ(0u, countLines(appLog(), "ERROR"));
    EXPECT_EQ(0u, countLines(daemonLogs / "event_daemon.log", "ERROR"));
    EXPECT_FALSE(entryAt(kFifo)) << "the reader removes the FIFO";
}

// The pairs of 255 and 254 characters differ only in length, so one is the beginning of the other.
// A comparison that stopped at the shorter name, or a buffer that cut the longest one, would
// wrongly report a match. The empty name is an ordinary name here and matches itself.
INSTANTIATE_TEST_SUITE_P(
    Names, NamedEventExchange,
    ::testing::Values(ExchangeCase{"Scheduled", "Varnick_Scheduled_Event", "Varnick_Scheduled_Event", true},
                      ExchangeCase{"HostName", "Host_Event_1", "Host_Event_1", true},
                      ExchangeCase{"AnotherName", "Alpha", "Beta", false},
                      ExchangeCase{"CaseCounts", "alpha", "Alpha", false},
                      ExchangeCase{"Longest", longName(255), longName(255), true},
                      ExchangeCase{"LongestAgainstShorter", longName(255), longName(254), false},
                      ExchangeCase{"ShorterAgainstLongest", longName(254), longName(255), false},
                      ExchangeCase{"Empty", "", "", true}),
    [](const ::testing::TestParamInfo<ExchangeCase>& param) { return std::string(param.param.name); });

TEST_F(NamedEventTest, SetWithoutAReaderIsSilentAndNotRemembered)
{
    NamedEvent* event = NamedEvent::CreateNamedSystemEvent("Host_Event");
    ASSERT_NE(nullptr, event);
    event->Set();
    event->Release();
    EXPECT_FALSE(entryAt(kFifo)) << "Set creates no FIFO";
    EXPECT_TRUE(qnl::test::readLines(hostLog()).empty());

    Process* app = startApplication("Host_Event");
    ASSERT_NE(nullptr, app);
    // A different name is delivered on purpose. Had the first Set been kept, the application would
    // have read "Host_Event" and ended with 0 instead of 1.
    ASSERT_TRUE(deliver(app, "Other_Event"));
    EXPECT_EQ(1, app->GetExitCode()) << "the earlier Set was not kept for this Wait";
}

TEST_F(NamedEventTest, CloseEventReachesTheWaitingApplicationAndEndsDorvel)
{
    Process* dorvel = start(install("Quenlar Dorvel.app", "Quenlar Dorvel"), {});
    ASSERT_NE(nullptr, dorvel);
    Process* app = startApplication("Varnick_Close_Event");
    ASSERT_NE(nullptr, app);
    qnl::test::TempDir daemonLogs;
    ASSERT_TRUE(deliver(app, "Varnick_Close_Event", daemonLogs.path()));
    EXPECT_EQ(0, app->GetExitCode());
    // SIGTERM only asks the process to end, so its end has to be waited for before the exit code
    // is read.
    ASSERT_TRUE(waitUntil([&] { return !dorvel->IsRunning(); }));
    // For a process ended by a signal, the exit code is expected to be the signal's number.
    EXPECT_EQ(SIGTERM, dorvel->GetExitCode());
    const std::string daemonLog = daemonLogs / "event_daemon.log";
    // At least one line, not exactly one, because deliver may have had to run the daemon several
    // times.
    EXPECT_LE(1u, countLines(daemonLog, kSetSource + "Received Varnick_Close_Event to shutdown Dorvel"));
    EXPECT_LE(1u, countLines(daemonLog, kCloseSource + "Found Dorvel and terminating Dorvel"));
}

// ---- the close event asks every running desktop application to quit ----

TEST_F(NamedEventTest, CloseEventWithoutReaderTerminatesEveryRunningDorvel)
{
    // Each row tells where the name comes from. The bundle name in Info.plist outranks the folder
    // name: "Renamed.app" is ended, while "Helper/Quenlar Dorvel.app" is spared because its
    // information gives a longer name. Without Info.plist the folder name counts, and outside a
    // bundle the program's own name. The comparison is exact, including upper and lower case.
    struct Candidate {
        const char* folder;
        const char* bundleName; // null: no Info.plist
        bool terminated;
        Process* process = nullptr;
    } candidates[] = {
        {"Quenlar Dorvel.app", "Quenlar Dorvel", true},
        {"Second/Quenlar Dorvel.app", nullptr, true}, // named after its folder
        {"Renamed.app", "Quenlar Dorvel", true},      // named by its information
        {"Quenlar Dorvel", nullptr, true},            // a program outside a bundle
        {"Helper/Quenlar Dorvel.app", "Quenlar Dorvel Helper", false},
        {"Other.app", nullptr, false},
        {"quenlar dorvel", nullptr, false},
    };
    // All candidates have to be started before the Set, since it acts on the programs running at
    // that moment.
    for (Candidate& c : candidates) {
        c.process = start(install(c.folder, c.bundleName), {});
        ASSERT_NE(nullptr, c.process) << c.folder;
    }
    NamedEvent* event = NamedEvent::CreateNamedSystemEvent("Varnick_Close_Event");
    ASSERT_NE(nullptr, event);
    event->Set();
    event->Release();

    EXPECT_EQ(1u, hostLines(kSetSource + "Received Varnick_Close_Event to shutdown Dorvel"));
    // One line for each of the four rows marked as terminated. The log is read straight after Set,
    // so Set must have written all of them before it returns.
    EXPECT_EQ(4u, hostLines(kCloseSource + "Found Dorvel and terminating Dorvel"));
    for (Candidate& c : candidates) {
        if (c.terminated) {
            EXPECT_TRUE(waitUntil([&] { return !c.process->IsRunning(); })) << c.folder;
            EXPECT_EQ(SIGTERM, c.process->GetExitCode()) << c.folder;
        }
    }
    // Gives a signal sent to the wrong program time to take effect. Without the pause, a program
    // about to end could still be seen running and the check below would pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (Candidate& c : candidates) {
        if (!c.terminated) {
            EXPECT_TRUE(c.process->IsRunning()) << c.folder;
        }
    }
    EXPECT_FALSE(entryAt(kFifo));
}

TEST_F(NamedEventTest, CloseEventWithNoDorvelWritesOnlyItsFirstLine)
{
    NamedEvent* event = NamedEvent::CreateNamedSystemEvent("Varnick_Close_Event");
    ASSERT_NE(nullptr, event);
    event->Set();
    event->Release();
    EXPECT_EQ(1u, hostLines(kSetSource + "Received Varnick_Close_Event to shutdown Dorvel"));
    EXPECT_EQ(0u, hostLines("Found Dorvel"));
    // The whole log is this one line: neither the absent reader nor the absent program adds
    // another.
    EXPECT_EQ(1u, qnl::test::readLines(hostLog()).size());
}

// ---- what lies at the FIFO path ----

struct LeftoverCase {
    const char* name;
    // Puts the leftover at the FIFO path. The folder passed in already holds the file "target" and
    // the folder "folder" for links to point to.
    std::function<void(const qnl::test::TempDir&)> plant;
};

void PrintTo(const LeftoverCase& c, std::ostream* out)
{
    *out << c.name;
}

class NamedEventLeftover : public NamedEventTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(NamedEventLeftover, WaitReplacesTheEntryNotWhatItPointsTo)
{
    qnl::test::TempDir dir;
    qnl::test::writeFile(dir / "target", "keep");
    fs::create_directories(dir / "folder");
    GetParam().plant(dir);
    // A failed ASSERT inside plant leaves only the lambda, not this test, so this check stops the
    // test when nothing was planted.
    ASSERT_TRUE(entryAt(kFifo));

    Process* app = startApplication("Host_Event");
    ASSERT_NE(nullptr, app);
    // An old FIFO already satisfies the first wait in deliver, so the daemon may run before the
    // application has put its own FIFO there. The repeated attempts cover that.
    ASSERT_TRUE(deliver(app, "Host_Event"));
    EXPECT_EQ(0, app->GetExitCode());
    EXPECT_EQ("keep", qnl::test::readFile(dir / "target"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_FALSE(entryAt(kFifo));
}

// An empty folder can be replaced, in contrast to the folder with contents in the next test. The
// dangling link points to "gone", which is never created.
INSTANTIATE_TEST_SUITE_P(
    Entries, NamedEventLeftover,
    ::testing::Values(
        LeftoverCase{"OrdinaryFile", [](const qnl::test::TempDir&) { qnl::test::writeFile(kFifo, "old"); }},
        LeftoverCase{"LinkToAFile",
                     [](const qnl::test::TempDir& d) { ASSERT_EQ(0, ::symlink((d / "target").c_str(), kFifo.c_str())); }},
        LeftoverCase{"DanglingLink",
                     [](const qnl::test::TempDir& d) { ASSERT_EQ(0, ::symlink((d / "gone").c_str(), kFifo.c_str())); }},
        LeftoverCase{"LinkToAFolder",
                     [](const qnl::test::TempDir& d) { ASSERT_EQ(0, ::symlink((d / "folder").c_str(), kFifo.c_str())); }},
        LeftoverCase{"EmptyFolder", [](const qnl::test::TempDir&) { ASSERT_EQ(0, ::mkdir(kFifo.c_str(), 0700)); }},
        LeftoverCase{"OldFifo", [](const qnl::test::TempDir&) { ASSERT_EQ(0, ::mkfifo(kFifo.c_str(), 0600)); }}),
    [](const ::testing::TestParamInfo<LeftoverCase>& param) { return std::string(param.param.name); });

// Wait runs in the test process with no writer around. If it cleared the folder with its contents
// it would go on to create the FIFO and block for good, so returning false is also what lets this
// test end.
TEST_F(NamedEventTest, LeftoverThatCannotBeRemovedFailsTheWait)
{
    ASSERT_EQ(0, ::mkdir(kFifo.c_str(), 0700));
    qnl::test::writeFile(kFifo + "/inside", "x");
    NamedEvent* event = NamedEvent::CreateNamedSystemEvent("Host_Event");
    ASSERT_NE(nullptr, event);
    EXPECT_FALSE(event->Wait());
    event->Release();
    EXPECT_EQ(1u, hostLines("ERROR RefId:["));
    // The number is built from the constant because the value of ENOTEMPTY differs between
    // platforms.
    EXPECT_EQ(1u, hostLines(kWaitSource + "Failed to remove previously created FIFO. ERRNO: " + std::to_string(ENOTEMPTY)));
    EXPECT_TRUE(qnl::test::exists(kFifo + "/inside"));
}

TEST_F(NamedEventTest, SetNeverWritesThroughWhatWasPlantedAtThePath)
{
    qnl::test::TempDir dir;
    qnl::test::writeFile(dir / "target", "keep");
    ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0600));
    // Opening for reading with O_NONBLOCK succeeds without a writer. The open reader matters:
    // without one, a Set that followed the link could not write anyway, and the check on this FIFO
    // would prove nothing.
    const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    const std::vector<std::pair<const char*, std::function<void()>>> plants = {
        {"ordinary file", [] { qnl::test::writeFile(kFifo, "keep"); }},
        {"link to a file", [&] { ASSERT_EQ(0, ::symlink((dir / "target").c_str(), kFifo.c_str())); }},
        {"link to a read FIFO", [&] { ASSERT_EQ(0, ::symlink((dir / "fifo").c_str(), kFifo.c_str())); }},
        {"FIFO nobody reads", [] { ASSERT_EQ(0, ::mkfifo(kFifo.c_str(), 0600)); }},
    };
    for (const auto& [what, plant] : plants) {
        clearFifoPath();
        plant();
        // The close event is tried as well because it does additional work in Set before or after
        // the attempt to reach a reader.
        for (const char* name : {"Host_Event", "Varnick_Close_Event"}) {
            NamedEvent* event = NamedEvent::CreateNamedSystemEvent(name);
            ASSERT_NE(nullptr, event);
            event->Set();
            event->Release();
        }
        EXPECT_TRUE(entryAt(kFifo)) << what << ": left in place";
        EXPECT_EQ("keep", qnl::test::readFile(dir / "target")) << what;
        // symlink_status does not follow links, so this holds only for the planted ordinary file
        // and not for the link to "target".
        if (fs::is_regular_file(fs::symlink_status(kFifo))) {
            EXPECT_EQ("keep", qnl::test::readFile(kFifo)) << what;
        }
        char buffer[64];
        // Both 0, when no writer has the FIFO open, and -1, when there is nothing to read, are
        // accepted. Only a positive count means that bytes arrived.
        EXPECT_GE(0, ::read(reader, buffer, sizeof buffer)) << what << ": nothing reached the FIFO behind the link";
    }
    clearFifoPath();
    EXPECT_EQ("keep", qnl::test::readFile(dir / "target"));
    ::close(reader);
    EXPECT_EQ(0u, hostLines("ERROR")) << "nobody waiting is not an error";
}

// ---- creation ----

TEST_F(NamedEventTest, CreationTakesNamesOfAtMost255BytesAndTouchesNoFile)
{
    qnl::test::writeFile(kFifo, "planted");
    const std::string n255 = longName(255);
    const std::string n256 = longName(256);
    const std::string n1000 = longName(1000);
    // The cases keep bare pointers into the three strings above, which therefore have to live as
    // long as the array. The limit counts bytes without the closing NUL, so 255 is accepted and
    // 256 is not.
    struct Case {
        const char* name;
        bool made;
    } cases[] = {{"", true}, {"a", true}, {n255.c_str(), true}, {n256.c_str(), false}, {n1000.c_str(), false},
                 {nullptr, false}};
    size_t refused = 0;
    for (const Case& c : cases) {
        NamedEvent* event = NamedEvent::CreateNamedSystemEvent(c.name);
        EXPECT_EQ(c.made, event != nullptr) << (c.name ? std::strlen(c.name) : 0);
        if (event) {
            // The conversion to the base class comes before the one to void*, because the address
            // of a base part can differ from that of the whole object. The handle is the base
            // address.
            EXPECT_EQ(static_cast<void*>(static_cast<SystemObject*>(event)), event->GetNativeHandle());
            event->Release();
        } else {
            ++refused;
        }
    }
    // Three cases are refused, the names of 256 and 1000 bytes and the null name, and each leaves
    // one line.
    EXPECT_EQ(refused, hostLines(kCreateSource + "Cannot create named event object."));
    EXPECT_EQ("planted", qnl::test::readFile(kFifo)) << "creation and release leave the path alone";
}

// ---- in one process, from another thread ----

class NamedEventConcurrency : public NamedEventTest {
protected:
    // Writes raw bytes as a peer would, once a reader has the FIFO open.
    static void writeRaw(const std::string& bytes)
    {
        ASSERT_TRUE(waitUntil([] { return isFifo(kFifo); }));
        int fd = -1;
        // A non-blocking open for writing fails as long as no process reads the FIFO, so its
        // success shows that the waiter has reached its own open.
        ASSERT_TRUE(waitUntil([&] { return (fd = ::open(kFifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
        // With no bytes, the open and close alone let the reader see the end of the data.
        if (!bytes.empty()) {
            ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
        }
        ::close(fd);
    }
};

TEST_F(NamedEventConcurrency, OnlyTheFirstMessageUpToItsNulCounts)
{
    using namespace std::string_literals;
    // The s suffix keeps the bytes behind an embedded NUL; a string built from a plain literal
    // would end at the first one. "Other\0Host_Event\0" therefore really carries two names, and
    // only the first is compared.
    const std::pair<std::string, bool> cases[] = {
        {"Host_Event\0"s, true},
        {"Host_Event\0Other\0"s, true},
        {"Other\0Host_Event\0"s, false},
        {"Host_Event"s, false}, // no NUL: not a message
        {""s, false},           // a writer that wrote nothing
        {"Host_Event_2\0"s, false},
    };
    for (const auto& [bytes, expected] : cases) {
        NamedEvent* event = NamedEvent::CreateNamedSystemEvent("Host_Event");
        ASSERT_NE(nullptr, event);
        std::atomic<int> answer{-1};
        // Wait blocks until a writer comes, so it needs a thread of its own while this one writes.
        std::thread waiter([&] { answer = event->Wait() ? 1 : 0; });
        writeRaw(bytes);
        // The thread still uses the event, so it has to be joined before Release.
        waiter.join();
        event->Release();
        EXPECT_EQ(expected ? 1 : 0, answer.load()) << bytes.size() << " bytes";
        EXPECT_FALSE(entryAt(kFifo));
    }
    // The line appears once for each of the six cases, even when nothing was written; the match
    // line appears only for the two that are expected to succeed.
    EXPECT_EQ(6u, hostLines(kWaitSource + "Read a message from Daemon"));
    EXPECT_EQ(2u, hostLines(kWaitSource + "Read Varnick_Scheduled_Event from Daemon"));
}

TEST_F(NamedEventConcurrency, TwoEventsOfOneProcessShareTheFifo)
{
    NamedEvent* waiting = NamedEvent::CreateNamedSystemEvent("Alpha");
    NamedEvent* other = NamedEvent::CreateNamedSystemEvent("Beta");
    NamedEvent* same = NamedEvent::CreateNamedSystemEvent("Alpha");
    // The same object waits twice, first for a Set through "Beta" and then through another object
    // named "Alpha". Only the name decides, not which object was set.
    for (NamedEvent* setter : {other, same}) {
        std::atomic<bool> done{false};
        std::atomic<bool> answer{false};
        std::thread waiter([&] {
            answer = waiting->Wait();
            // Set after the answer, so whoever sees done as true also finds the answer in place.
            done = true;
        });
        ASSERT_TRUE(waitUntil([] { return isFifo(kFifo); }));
        // A Set between the FIFO's creation and the reader's open finds no reader: repeat.
        ASSERT_TRUE(waitUntil([&] {
            setter->Set();
            // Repeats the Set only after a second without a result; once the waiter is done no
            // further Set is sent.
            return waitUntil([&] { return done.load(); }, std::chrono::seconds(1));
        }));
        waiter.join();
        EXPECT_EQ(setter == same, answer.load());
    }
    waiting->Release();
    other->Release();
    same->Release();
}
