/*
 * Launches real child programs through Task and watches them from outside in /proc to see when
 * they are reaped. An ended child stays a zombie until its task is asked or released; after that
 * its /proc entry is gone and the task answers from the status it kept. Failed launches must
 * return null and hand out the errno.
 */
#include "platform/Task.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using qnl::platform::Task;

namespace {

// Children started by these tests end with the test process (see the host programs).
const bool kParentNamed = ::setenv("QNL_TEST_PARENT", std::to_string(::getpid()).c_str(), 1) == 0;

// The state letter of /proc/<pid>/stat, or 0 when the entry is gone (reaped).
char processState(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself contain blanks or parentheses, so the
    // last one counts. In "12 (a) b) Z 1" the state is two characters after it: Z.
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    return condition();
}

} // namespace

TEST(Task, TestsWithoutReapingThenReapsOnceAndKeepsTheStatus)
{
    std::unique_ptr<Task> task = Task::launch(qnl::test::hostProgram("child_exit"), {"0", "42"});
    ASSERT_TRUE(task);
    const int pid = task->processId();
    // Until the task is asked, the ended child stays a zombie: nobody reaped it behind our back.
    ASSERT_TRUE(waitUntil([&] { return processState(pid) == 'Z'; }));
    EXPECT_EQ('Z', processState(pid));
    // Asking is what reaps: the state is Z before this call and 0 after it, so the order of these
    // checks matters.
    EXPECT_FALSE(task->isRunning());
    EXPECT_EQ(0, processState(pid)) << "asked once it had ended, the child is reaped";
    EXPECT_EQ(42, task->terminationStatus());
    // The child can be waited for only once, so the second answer has to come from the stored
    // status.
    EXPECT_EQ(42, task->terminationStatus());
    EXPECT_FALSE(task->isRunning());
}

TEST(Task, ReleasingAnEndedTaskReapsItsChild)
{
    std::unique_ptr<Task> task = Task::launch(qnl::test::hostProgram("child_exit"), {"0", "0"});
    ASSERT_TRUE(task);
    const int pid = task->processId();
    ASSERT_TRUE(waitUntil([&] { return processState(pid) == 'Z'; }));
    task.reset();
    EXPECT_EQ(0, processState(pid));
}

TEST(Task, ReportsWhyLaunchFailed)
{
    qnl::test::TempDir dir;
    qnl::test::writeFile(dir / "plain", "not a program\n");
    int error = 0;
    EXPECT_FALSE(Task::launch(dir / "missing", {}, &error));
    EXPECT_EQ(ENOENT, error);
    // Cleared so that the ENOENT of the first launch cannot pass for a result of the second.
    error = 0;
    EXPECT_FALSE(Task::launch(dir / "plain", {}, &error));
    // The file exists but has no execute permission, hence EACCES and not ENOENT.
    EXPECT_EQ(EACCES, error);
}
