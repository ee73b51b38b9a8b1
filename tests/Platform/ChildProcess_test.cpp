/*
 * Starts real, short-lived children and checks what ChildProcess tells about them: how they ended,
 * what they wrote and why they could not start. Where output is captured, it is read before the
 * child is waited for, since a child blocked on a full pipe would never end.
 */
#include "linux/ChildProcess.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using qnl::platform::ChildProcess;
using qnl::platform::Termination;

namespace {

// The shell is named by its full path because PATH is not searched by default. The result is null
// when the child could not start, so callers check it before use.
std::unique_ptr<ChildProcess> shell(const std::string& command,
                                    ChildProcess::Output output = ChildProcess::Output::Inherit)
{
    ChildProcess::Options options;
    options.output = output;
    return ChildProcess::spawn({"/bin/sh", "-c", command}, options);
}

struct EndCase {
    const char* name;
    const char* command;
    Termination::How how;
    // The exit status for Exited, the signal's number for Signalled. shellStatus folds both into
    // one value as a shell does, adding 128 to a signal: 9 gives 137 and 15 gives 143.
    int number;
    int shellStatus;
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

class ChildProcessEnd : public ::testing::TestWithParam<EndCase> {};

// One decoding of how a child ended, for a child waited for and for one polled.
TEST_P(ChildProcessEnd, IsDecodedOnceIntoExitedOrSignalled)
{
    const EndCase& c = GetParam();
    std::unique_ptr<ChildProcess> waited = shell(c.command);
    ASSERT_TRUE(waited);
    const Termination& ended = waited->wait();
    EXPECT_EQ(c.how, ended.how);
    EXPECT_EQ(c.number, ended.number);
    EXPECT_EQ(c.shellStatus, ended.shellStatus());

    // A second child is needed, as the first one's status has already been collected.
    std::unique_ptr<ChildProcess> polled = shell(c.command);
    ASSERT_TRUE(polled);
    // Bounds the polling, so that a child never seen to end fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!polled->hasEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop also stops at the deadline, so the end has to be confirmed before termination() is
    // read.
    ASSERT_TRUE(polled->hasEnded());
    EXPECT_EQ(c.how, polled->termination().how);
    EXPECT_EQ(c.number, polled->termination().number);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildProcessEnd,
                         ::testing::Values(EndCase{"Success", "exit 0", Termination::How::Exited, 0, 0},
                                           EndCase{"Status", "exit 42", Termination::How::Exited, 42, 42},
                                           EndCase{"Killed", "kill -9 $$", Termination::How::Signalled, SIGKILL, 137},
                                           EndCase{"Terminated", "kill -15 $$", Termination::How::Signalled, SIGTERM,
                                                   143}),
                         [](const ::testing::TestParamInfo<EndCase>& param) { return param.param.name; });

TEST(ChildProcess, ForkedBodyAnswersItsExitStatus)
{
    // The body runs in the child, and its return value comes back only as the exit status.
    std::unique_ptr<ChildProcess> child = ChildProcess::fork([] { return 7; });
    ASSERT_TRUE(child);
    EXPECT_EQ(7, child->wait().shellStatus());
}

TEST(ChildProcess, StatusCollectedElsewhereIsUnknown)
{
    // With SIGCHLD ignored the kernel reaps the child itself: it has ended, its status is gone.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // A signal's action belongs to the whole process, so the earlier one is kept here and put back
    // once the child has been waited for.
    struct sigaction previous {};
    ASSERT_EQ(0, ::sigaction(SIGCHLD, &ignore, &previous));
    std::unique_ptr<ChildProcess> child = shell("exit 3");
    ASSERT_TRUE(child);
    const Termination ended = child->wait();
    ::sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_EQ(Termination::How::Unknown, ended.how);
    // -1 cannot be mistaken for a real status, which lies between 0 and 255.
    EXPECT_EQ(-1, ended.shellStatus());
}

TEST(ChildProcess, CapturesTheTwoStreamsApartOrTogether)
{
    const std::string command = "echo out; echo err >&2";
    std::unique_ptr<ChildProcess> separate = shell(command, ChildProcess::Output::Separate);
    ASSERT_TRUE(separate);
    std::string output, errorOutput;
    EXPECT_TRUE(separate->readOutput(&output, &errorOutput));
    EXPECT_EQ("out\n", output);
    EXPECT_EQ("err\n", errorOutput);
    EXPECT_EQ(0, separate->wait().shellStatus());

    // read meets the end of /dev/null at once and leaves line empty, hence the "[]". An inherited
    // terminal would make it wait for typing.
    std::unique_ptr<ChildProcess> merged = shell(command + "; read line; echo \"[$line]\"",
                                                 ChildProcess::Output::Merged);
    ASSERT_TRUE(merged);
    std::string both;
    EXPECT_TRUE(merged->readOutput(&both, nullptr));
    EXPECT_EQ("out\nerr\n[]\n", both) << "standard input is /dev/null";
    EXPECT_EQ(0, merged->wait().shellStatus());
}

TEST(ChildProcess, ReadingStopsAtTheDeadlineAndTheChildCanBeKilled)
{
    // exec puts sleep in the shell's place, so the signal below hits sleep itself and leaves no
    // grandchild holding the pipe open.
    std::unique_ptr<ChildProcess> child = shell("echo started; exec sleep 60", ChildProcess::Output::Merged);
    ASSERT_TRUE(child);
    std::string output;
    // False means that the deadline came before the end of the output; what had arrived by then is
    // still handed over.
    EXPECT_FALSE(child->readOutput(&output, nullptr,
                                   std::chrono::steady_clock::now() + std::chrono::milliseconds(300)));
    EXPECT_EQ("started\n", output);
    EXPECT_FALSE(child->hasEnded());
    child->kill(SIGKILL);
    EXPECT_EQ(128 + SIGKILL, child->wait().shellStatus());
}

TEST(ChildProcess, ReportsWhyItCouldNotStart)
{
    qnl::test::TempDir dir;
    qnl::test::writeFile(dir / "plain", "not a program\n");
    // An empty list and an empty name both count as not found. The plain file exists but may not
    // be executed, hence EACCES.
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{}, ENOENT}, {{""}, ENOENT}, {{dir / "missing"}, ENOENT}, {{dir / "plain"}, EACCES}};
    for (const auto& [argv, expected] : cases) {
        int error = 0;
        EXPECT_FALSE(ChildProcess::spawn(argv, {}, &error)) << (argv.empty() ? "<none>" : argv.front());
        EXPECT_EQ(expected, error) << (argv.empty() ? "<none>" : argv.front());
    }
}

TEST(ChildProcess, LooksOnPathOnlyWhenAsked)
{
    ChildProcess::Options options;
    int error = 0;
    // Without the search a bare "sh" is not looked up in the PATH folders, so it is not found.
    EXPECT_FALSE(ChildProcess::spawn({"sh", "-c", "exit 0"}, options, &error));
    EXPECT_EQ(ENOENT, error);
    options.searchPath = true;
    std::unique_ptr<ChildProcess> child = ChildProcess::spawn({"sh", "-c", "exit 5"}, options, &error);
    ASSERT_TRUE(child);
    EXPECT_EQ(5, child->wait().shellStatus());
}

} // namespace
