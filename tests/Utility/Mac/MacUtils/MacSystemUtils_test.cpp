/*
 * These tests run real threads and real child processes through the SystemUtils interface: unnamed
 * events first, then process start and exit, then the waits that combine both. Objects come from
 * static factory functions as raw pointers, and the test that asked for one gives it back with
 * Release, directly or through Child. Two answer conventions matter throughout: an event's Wait
 * returns true for a timeout and false for a taken signal, while the combined waits return 0 for a
 * timeout and a positive number for success. Timings are checked with margins, and longer limits
 * only keep a failing test from hanging.
 */
#include "CaseName.h"
#include "InternalNamedEvent.h"
#include "LogWriter.h"
#include "MacSystemUtils.h"
#include "SystemUtils.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace Quenlar::SystemUtils;
using Clock = std::chrono::steady_clock;

namespace {

// Children started by these tests end with the test process (see the host programs).
const bool kParentNamed = ::setenv("QNL_TEST_PARENT", std::to_string(::getpid()).c_str(), 1) == 0;

// The cast cuts off fractions, so 49.9 ms counts as 49. Lower bounds in the tests below have to
// allow for that.
long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Polls every 20 ms, so the condition is called many times and must be harmless to repeat.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the deadline: a condition that came true during the final sleep still
    // counts.
    return condition();
}

// The log writer started on the bundled configuration, writing into a temporary folder.
class Logged : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name "Host" matters, because logLines reads the result back from Host.log in the
        // same folder.
        ASSERT_EQ(0, LogWriter_init(QNL_SOURCE_DIR "/examples/config/log4cxx.xml", logs.path().c_str(), "Host", nullptr));
    }
    std::vector<std::string> logLines() const { return qnl::test::readLines(logs / "Host.log"); }
    // Counts lines, not occurrences: each comparison adds 0 or 1, so a line holding the text twice
    // still adds one.
    size_t countLines(const std::string& text) const
    {
        size_t n = 0;
        for (const std::string& line : logLines())
            n += line.find(text) != std::string::npos;
        return n;
    }

    qnl::test::TempDir logs;
};

// Starts child_exit; releases the object when the test ends.
struct Child {
    // The process is null when the start failed, so a test that dereferences it asserts on it
    // first.
    explicit Child(std::vector<std::string> arguments)
        : process(Process::StartNewProcess(qnl::test::hostProgram("child_exit"), arguments))
    {
    }
    ~Child()
    {
        // Release gives up the object but does not end the program. A child started with a delay
        // of 60000 therefore outlives this struct and relies on the parent id set at the top of
        // the file to end with the tests.
        if (process)
            process->Release();
    }
    Process* process;
};

// A child that has ended (and whose end has been seen).
Process* endedChild(int code = 0)
{
    // The first argument is how long the program runs in milliseconds, the second its exit code.
    // The caller owns the result and must release it; null means the start failed.
    Process* p = Process::StartNewProcess(qnl::test::hostProgram("child_exit"), {"0", std::to_string(code)});
    if (p)
        waitUntil([p] { return !p->IsRunning(); });
    return p;
}

} // namespace

// ---- unnamed events ----

TEST(UnnamedEvent, NewEventTimesOutAfterItsTime)
{
    UnnamedEvent* event = UnnamedEvent::CreateSystemEvent();
    ASSERT_NE(nullptr, event);
    // The handle is the address of the SystemObject part, so the event is cast to that base before
    // it becomes void*. With another base in front, the two addresses could differ.
    EXPECT_EQ(static_cast<void*>(static_cast<SystemObject*>(event)), event->GetNativeHandle());
    EXPECT_NE(nullptr, dynamic_cast<MacPlatformUnnamedEvent*>(event));
    const auto start = Clock::now();
    EXPECT_TRUE(event->Wait(50)) << "true means timed out";
    // 49 rather than 50, because the measured time is cut down to whole milliseconds.
    EXPECT_GE(millisecondsSince(start), 49);
    event->Release();
}

TEST(UnnamedEvent, SignalsAddUpAndEachWaitTakesOne)
{
    // Signals are counted, not merged. With 2 sets, two waits answer false at once and the third
    // runs into its 1 ms limit and answers true. An event that only remembered "set" would already
    // fail at the second wait.
    for (int sets : {0, 1, 2, 5}) {
        UnnamedEvent* event = UnnamedEvent::CreateSystemEvent();
        for (int i = 0; i < sets; ++i)
            event->Set();
        for (int i = 0; i < sets; ++i)
            EXPECT_FALSE(event->Wait(1)) << sets << " sets, wait " << i;
        EXPECT_TRUE(event->Wait(1)) << sets << " sets: no signal left";
        event->Release();
    }
}

TEST(UnnamedEvent, ReleaseWithPendingSignals)
{
    UnnamedEvent* event = UnnamedEvent::CreateSystemEvent();
    // Two signals are left untaken on purpose, so Release has something to clean up.
    event->Set();
    event->Set();
    event->Release(); // nothing leaks (checked under the address sanitizer)
}

TEST(UnnamedEventConcurrency, WaitWithoutLimitEndsWithASetFromAnotherThread)
{
    UnnamedEvent* event = UnnamedEvent::CreateSystemEvent();
    std::atomic<bool> setDone{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Stored before Set, so a Wait that really ended through the signal must find it true. A
        // Wait that came back too early would find false.
        setDone = true;
        event->Set();
    });
    // For an event, 0 means no limit. In WaitForFirstOrSecond a timeout of 0 means a single pass
    // instead.
    EXPECT_FALSE(event->Wait(0));
    EXPECT_TRUE(setDone.load());
    // The setter may still be inside Set when Wait returns, so it has to finish before the event
    // is released.
    setter.join();
    event->Release();
}

TEST(UnnamedEventConcurrency, LongTimeoutEndsWithASet)
{
    UnnamedEvent* event = UnnamedEvent::CreateSystemEvent();
    // The pause makes it likely that the wait is already blocking when the signal comes. A
    // deadline that wrapped around would lie in the past, and Wait would answer true straight
    // away.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        event->Set();
    });
    // The largest timeout: the deadline is formed without overflow.
    EXPECT_FALSE(event->Wait(UINT_MAX));
    setter.join();
    event->Release();
}

TEST(UnnamedEventConcurrency, EverySignalReleasesExactlyOneWait)
{
    // Four waiting and four setting threads with 200 rounds each: 800 waits meet 800 signals.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    UnnamedEvent* event = UnnamedEvent::CreateSystemEvent();
    std::atomic<int> taken{0};
    std::atomic<int> timedOut{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // The conditional picks which counter is incremented. The limit of one minute turns a
            // lost signal into a wrong count rather than a test that hangs.
            for (int i = 0; i < kPerThread; ++i)
                (event->Wait(60000) ? timedOut : taken)++;
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i)
                event->Set();
        });
    }
    for (std::thread& t : threads)
        t.join();
    // All threads are joined by now, so the totals are final: 800 taken and none timed out. A last
    // wait that times out shows that no extra signal was created.
    EXPECT_EQ(kThreads * kPerThread, taken.load());
    EXPECT_EQ(0, timedOut.load());
    EXPECT_TRUE(event->Wait(1)) << "no signal is left over or counted twice";
    event->Release();
}

// ---- processes ----

struct ExitCase {
    const char* name;
    std::vector<std::string> arguments;
    int expected;
};

// Found by the test framework when it prints a parameter, so a failing row reads like "0 signal 15
// => 15".
void PrintTo(const ExitCase& c, std::ostream* out)
{
    for (const std::string& a : c.arguments)
        *out << a << ' ';
    *out << "=> " << c.expected;
}

class ProcessExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProcessExit, AnswersTheTerminationStatusOnceEnded)
{
    Child child(GetParam().arguments);
    ASSERT_NE(nullptr, child.process);
    EXPECT_NE(nullptr, dynamic_cast<MacPlatformProcess*>(child.process));
    // The exit code is asked for only after the end has been seen.
    ASSERT_TRUE(waitUntil([&] { return !child.process->IsRunning(); }));
    EXPECT_EQ(GetParam().expected, child.process->GetExitCode());
    // The system hands out a child's status once, when it is reaped, so a second answer has to
    // come from a kept value.
    EXPECT_EQ(GetParam().expected, child.process->GetExitCode()) << "asked again";
}

// A child ended by a signal answers the bare signal number, 15 or 9, and not 128 plus that number
// as a shell reports it. 255 is the largest code that fits the eight bits of an exit status.
INSTANTIATE_TEST_SUITE_P(Statuses, ProcessExit,
                         ::testing::Values(ExitCase{"Zero", {"0", "0"}, 0}, ExitCase{"Seven", {"0", "7"}, 7},
                                           ExitCase{"Largest", {"0", "255"}, 255},
                                           ExitCase{"Terminated", {"0", "signal", "15"}, SIGTERM},
                                           ExitCase{"Killed", {"0", "signal", "9"}, SIGKILL}),
                         qnl::test::RowName());

TEST(Process, RunsUntilTheProgramEnds)
{
    // A run of 1.5 seconds leaves room for both checks before the program ends by itself.
    Child child({"1500", "3"});
    ASSERT_NE(nullptr, child.process);
    EXPECT_TRUE(child.process->IsRunning());
    EXPECT_TRUE(child.process->IsRunning()) << "testing does not end or reap it";
    ASSERT_TRUE(waitUntil([&] { return !child.process->IsRunning(); }));
    EXPECT_EQ(3, child.process->GetExitCode());
}

TEST(Process, ArgumentsReachTheProgramUnchangedWithoutAShell)
{
    qnl::test::TempDir dir;
    // Each word is something a shell would expand, split, unquote or run, except the last, which
    // checks text beyond ASCII.
    const std::vector<std::string> words = {"$HOME", "a b", "*", "; touch injected", "'quoted'", "`id`", "é ü"};
    // In "args" mode the program writes its remaining arguments to the named file, one to a line,
    // which is what the comparison with words below relies on.
    std::vector<std::string> arguments = {"args", dir / "out"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    Child child(arguments);
    ASSERT_NE(nullptr, child.process);
    ASSERT_TRUE(waitUntil([&] { return !child.process->IsRunning(); }));
    EXPECT_EQ(0, child.process->GetExitCode());
    EXPECT_EQ(words, qnl::test::readLines(dir / "out"));
    // The name is relative because a shell would have run the touch in the working folder that the
    // child inherits.
    EXPECT_FALSE(qnl::test::exists("injected"));
}

TEST(Process, InheritsEnvironmentAndWorkingFolder)
{
    qnl::test::TempDir dir;
    // Both calls change the test process itself, as that is where a child inherits from, so they
    // must come before the start.
    ASSERT_EQ(0, ::setenv("QNL_PROBE", "inherited value", 1));
    ASSERT_EQ(0, ::chdir(dir.path().c_str()));
    // The output goes to the relative name "out", so the file lands in the temporary folder only
    // if the working folder was inherited too.
    Process* p = Process::StartNewProcess("/bin/sh", {"-c", "printf '%s|%s' \"$QNL_PROBE\" \"$(pwd -P)\" > out"});
    ASSERT_NE(nullptr, p);
    ASSERT_TRUE(waitUntil([&] { return !p->IsRunning(); }));
    p->Release();
    // The shell's pwd -P prints the path with symbolic links resolved, and temporary folders on
    // macOS usually lie behind one. The expected path is resolved the same way.
    char real[PATH_MAX];
    ASSERT_NE(nullptr, ::realpath(dir.path().c_str(), real));
    EXPECT_EQ("inherited value|" + std::string(real), qnl::test::readFile(dir / "out"));
}

TEST(Process, ReleaseLeavesTheChildRunning)
{
    qnl::test::TempDir dir;
    // With -c, the first argument after the script becomes $0. The path reaches the script that
    // way without being quoted into its text.
    Process* p = Process::StartNewProcess("/bin/sh", {"-c", "sleep 1; echo done > \"$0\"", dir / "mark"});
    ASSERT_NE(nullptr, p);
    // The shell is still in its one-second sleep here. The file can only appear if releasing the
    // object did not end the child.
    p->Release();
    EXPECT_TRUE(waitUntil([&] { return qnl::test::exists(dir / "mark"); }));
}

TEST_F(Logged, StartNewProcessFailsQuietlyWhenNothingCanBeStarted)
{
    qnl::test::TempDir dir;
    qnl::test::writeFile(dir / "plain", "#!/bin/sh\nexit 0\n"); // not executable
    const std::string host = qnl::test::hostProgram("child_exit");
    // The rows differ in why they fail: no such file, empty path, a folder, no execute permission,
    // an unresolvable relative path, and paths or arguments that are not valid UTF-8. The last two
    // use a good program, so the argument alone must stop the start.
    struct Case {
        std::string path;
        std::vector<std::string> arguments;
    } cases[] = {
        {dir / "missing", {}},
        {"", {}},
        {dir.path(), {}},
        {dir / "plain", {}},
        {"relative/child_exit", {}},
        {host + "\xff", {}},
        {host, {"0", "0", "bad \xc3\x28 argument"}},
        {host, {"\xed\xa0\x80"}}, // a surrogate's encoding
    };
    for (const Case& c : cases) {
        Process* p = Process::StartNewProcess(c.path, c.arguments);
        EXPECT_EQ(nullptr, p) << c.path;
        if (p)
            p->Release();
    }
    // The null pointer is the only sign of failure; none of the eight attempts may leave a log
    // line.
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Logged, OpenProcessIsNotAvailable)
{
    const char* line = "WARN  RefId:[";
    const char* text = "static Quenlar::SystemUtils::Process *Quenlar::SystemUtils::Process::OpenProcess(uint32_t) - "
                       "Process::OpenProcess NOT IMPLEMENTED FOR MAC";
    // The list includes the test's own process id, so the answer is the same for a process that
    // certainly exists.
    const uint32_t ids[] = {0, 1, static_cast<uint32_t>(::getpid()), UINT32_MAX};
    for (uint32_t id : ids)
        EXPECT_EQ(nullptr, Process::OpenProcess(id)) << id;
    EXPECT_EQ(4u, countLines(text));
    // Counted separately from the text, so a further warning with other words would be noticed as
    // well.
    EXPECT_EQ(4u, countLines(line));
}

TEST_F(Logged, CreateFromStdThreadLeavesTheThreadWithTheCaller)
{
    std::thread thread([] {});
    // std::move only turns the thread into an rvalue reference; ownership passes if the callee
    // takes it. It does not here, so the caller keeps a joinable thread and must join it, since
    // destroying it unjoined would end the program.
    EXPECT_EQ(nullptr, SystemObject::CreateFromStdThread(std::move(thread)));
    EXPECT_TRUE(thread.joinable());
    thread.join();
    EXPECT_EQ(1u, countLines("static Quenlar::SystemUtils::SystemObject *Quenlar::SystemUtils::SystemObject::"
                             "CreateFromStdThread(std::thread &&) - SystemObject::CreateFromNativeHandle NOT "
                             "IMPLEMENTED FOR MAC"));
}

// ---- waits ----

TEST(Waits, NullArgumentsAnswerAtOnce)
{
    UnnamedEvent* event = UnnamedEvent::CreateSystemEvent();
    // -1 is reserved for unusable arguments and stays distinct from 0 for a timeout. The 5000 ms
    // are never waited for.
    EXPECT_EQ(-1, WaitForFirstOrSecond(nullptr, event, 5000));
    EXPECT_EQ(-1, WaitForFirstOrSecond(event, nullptr, 5000));
    EXPECT_EQ(-1, WaitForFirstOrSecond(nullptr, nullptr, 5000));
    // The null array is checked before the count: with count 0 it still answers -1, while count 0
    // with a real array answers 1 below.
    for (unsigned int count : {0u, 1u, 3u})
        EXPECT_EQ(-1, WaitForAll(nullptr, count, 5000)) << count;
    SystemObject* none[1] = {event};
    const auto start = Clock::now();
    EXPECT_EQ(1, WaitForAll(none, 0, 5000));
    EXPECT_LT(millisecondsSince(start), 900) << "count 0 answers without sleeping";
    event->Release();
}

namespace {

// States an object can be in when the wait starts. make builds each of them, and the caller
// releases it.
enum class Kind { EndedProcess, RunningProcess, SetEvent, UnsetEvent, Named };

struct FirstOrSecondCase {
    const char* name;
    Kind first;
    Kind second;
    unsigned long long timeout;
    int expected;
};

SystemObject* make(Kind kind)
{
    switch (kind) {
    case Kind::EndedProcess:
        return endedChild();
    case Kind::RunningProcess:
        // Sixty seconds is longer than the waits it is used in, so the process counts as running
        // throughout.
        return Process::StartNewProcess(qnl::test::hostProgram("child_exit"), {"60000", "0"});
    case Kind::SetEvent: {
        UnnamedEvent* e = UnnamedEvent::CreateSystemEvent();
        e->Set();
        return e;
    }
    case Kind::UnsetEvent:
        return UnnamedEvent::CreateSystemEvent();
    case Kind::Named:
        return NamedEvent::CreateNamedSystemEvent("Host_Event");
    }
    return nullptr;
}

void PrintTo(const FirstOrSecondCase& c, std::ostream* out)
{
    *out << c.name;
}

class FirstOrSecond : public ::testing::TestWithParam<FirstOrSecondCase> {};

} // namespace

TEST_P(FirstOrSecond, AnswersTheKindThatCompletedFirstInAPass)
{
    const FirstOrSecondCase& c = GetParam();
    // Both objects are ready before the wait starts, so the result depends on their state and
    // order, not on timing.
    SystemObject* first = make(c.first);
    SystemObject* second = make(c.second);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // The answer names the kind, not the position: 1 for an ended process, 2 for a signalled
    // event, 0 for a timeout. RunningThenEnded therefore gives 1 although the ended process is the
    // second argument.
    EXPECT_EQ(c.expected, WaitForFirstOrSecond(first, second, c.timeout));
    first->Release();
    second->Release();
}

// Where both objects are complete, the first argument decides: SetEventThenEnded gives 2 and
// EndedThenSetEvent gives 1. A named event does not complete, so it ends in a timeout or leaves
// the answer to its partner.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstOrSecond,
    ::testing::Values(FirstOrSecondCase{"EndedThenRunning", Kind::EndedProcess, Kind::RunningProcess, 5000, 1},
                      FirstOrSecondCase{"RunningThenEnded", Kind::RunningProcess, Kind::EndedProcess, 5000, 1},
                      FirstOrSecondCase{"UnsetEventThenEnded", Kind::UnsetEvent, Kind::EndedProcess, 5000, 1},
                      FirstOrSecondCase{"SetEventThenEnded", Kind::SetEvent, Kind::EndedProcess, 5000, 2},
                      FirstOrSecondCase{"EndedThenSetEvent", Kind::EndedProcess, Kind::SetEvent, 5000, 1},
                      FirstOrSecondCase{"RunningThenSetEvent", Kind::RunningProcess, Kind::SetEvent, 5000, 2},
                      FirstOrSecondCase{"UnsetThenSetEvent", Kind::UnsetEvent, Kind::SetEvent, 5000, 2},
                      FirstOrSecondCase{"NamedThenSetEvent", Kind::Named, Kind::SetEvent, 5000, 2},
                      FirstOrSecondCase{"TimeoutZeroIsOnePass", Kind::UnsetEvent, Kind::RunningProcess, 0, 0},
                      FirstOrSecondCase{"NamedNeverCompletes", Kind::Named, Kind::Named, 0, 0},
                      FirstOrSecondCase{"TwoRunning", Kind::RunningProcess, Kind::RunningProcess, 0, 0}),
    [](const ::testing::TestParamInfo<FirstOrSecondCase>& param) { return std::string(param.param.name); });

TEST(Waits, EventIsTestedBeforeAnEndedSecondProcessIsSeen)
{
    UnnamedEvent* event = UnnamedEvent::CreateSystemEvent();
    Process* ended = endedChild();
    ASSERT_NE(nullptr, ended);
    const auto start = Clock::now();
    // The unset event is tried first and uses up its share of the pass; only then is the process
    // found to have ended, which gives 1.
    EXPECT_EQ(1, WaitForFirstOrSecond(event, ended, 5000));
    EXPECT_GE(millisecondsSince(start), 95) << "the event's Wait(100) came first";
    event->Release();
    ended->Release();
}

TEST(Waits, FirstOrSecondTimesOutAfterItsTimeoutAndNotBefore)
{
    UnnamedEvent* event = UnnamedEvent::CreateSystemEvent();
    Child running({"60000", "0"});
    const auto start = Clock::now();
    EXPECT_EQ(0, WaitForFirstOrSecond(event, running.process, 1500));
    // Strictly greater on whole milliseconds, so at least 1501 must have passed: the wait gives up
    // once the timeout is exceeded, not when it is reached.
    EXPECT_GT(millisecondsSince(start), 1500);
    event->Release();
}

TEST(Waits, FirstOrSecondSeesAProcessThatEndsDuringTheWait)
{
    Child longer({"60000", "0"});
    Child shorter({"1200", "4"});
    // The first process outlasts the wait, so the 1 comes from the second one ending after about
    // 1.2 seconds.
    EXPECT_EQ(1, WaitForFirstOrSecond(longer.process, shorter.process, 30000));
    EXPECT_FALSE(shorter.process->IsRunning());
    // The wait has already noticed the end, and the exit code must still be available afterwards.
    EXPECT_EQ(4, shorter.process->GetExitCode());
}

TEST(Waits, AllCountsEachObjectOnceAndOnlyTheFirstCount)
{
    UnnamedEvent* event = UnnamedEvent::CreateSystemEvent();
    // Two signals, of which WaitForAll may take only one. The two waits further down show this:
    // the first gets the remaining signal, the second times out.
    event->Set();
    event->Set();
    Process* ended = endedChild();
    NamedEvent* named = NamedEvent::CreateNamedSystemEvent("Host_Event");
    // The named event would hold the wait up until its timeout, so the answer 1 proves that the
    // third entry was not looked at.
    SystemObject* objects[] = {event, ended, named};
    EXPECT_EQ(1, WaitForAll(objects, 2, 5000)) << "the named event lies beyond the count";
    EXPECT_FALSE(event->Wait(1)) << "the second signal stayed in the event";
    EXPECT_TRUE(event->Wait(1));
    event->Release();
    ended->Release();
    named->Release();
}

TEST(Waits, AllNeverCompletesWithANamedEvent)
{
    UnnamedEvent* event = UnnamedEvent::CreateSystemEvent();
    event->Set();
    Process* ended = endedChild();
    NamedEvent* named = NamedEvent::CreateNamedSystemEvent("Host_Event");
    SystemObject* objects[] = {event, ended, named};
    const auto start = Clock::now();
    // The event and the process are complete from the start, so the named event alone keeps the
    // result at 0.
    EXPECT_EQ(0, WaitForAll(objects, 3, 1500));
    EXPECT_GT(millisecondsSince(start), 1500);
    event->Release();
    ended->Release();
    named->Release();
}

TEST(WaitsConcurrency, AllWaitsForTheProcessAfterTheEventAndLeavesASecondSetPending)
{
    UnnamedEvent* event = UnnamedEvent::CreateSystemEvent();
    Child child({"2500", "0"});
    ASSERT_NE(nullptr, child.process);
    // The first signal comes at once and the second after 1.2 seconds, while the child still runs
    // for 2.5. The second therefore arrives when the event is already counted as done and only the
    // process is awaited.
    std::thread setter([&] {
        event->Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        event->Set();
    });
    SystemObject* objects[] = {event, child.process};
    EXPECT_EQ(1, WaitForAll(objects, 2, 30000));
    EXPECT_FALSE(child.process->IsRunning()) << "answered only after the process ended";
    // Joined before the check, so the second Set has certainly happened. A wait that tested the
    // event again on a later pass would have taken that signal, and the next line would see a
    // timeout.
    setter.join();
    EXPECT_FALSE(event->Wait(1)) << "the second signal is still pending";
    event->Release();
}

TEST(WaitsConcurrency, FirstOrSecondSeesAnEventSetFromAnotherThread)
{
    UnnamedEvent* event = UnnamedEvent::CreateSystemEvent();
    Child running({"60000", "0"});
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        event->Set();
    });
    // The event is the second argument and also of the kind that answers 2; the process keeps
    // running and has no part in the result.
    EXPECT_EQ(2, WaitForFirstOrSecond(running.process, event, 30000));
    setter.join();
    EXPECT_TRUE(running.process->IsRunning());
    // Only one Set was made, so a timeout here means the combined wait took the signal and did not
    // merely look at it.
    EXPECT_TRUE(event->Wait(1)) << "the wait consumed the signal";
    event->Release();
}
