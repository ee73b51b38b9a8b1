// Fuzz target for the logging configuration as log4cxx applies it: any document handed to
// LogWriter_init must give an answer (0: the file exists and the folder is there) and never take
// the host down, however log4cxx would have read it. The vetting runs in this process (for
// coverage); the real start runs in a forked child per vetted input, because the log writer
// starts once per process. Slow by nature (a process per input); it finds what the vetting in
// memory cannot: a document the vetting passes that log4cxx does not survive.

#include "FuzzWorkspace.h"
#include "LogConfigVariables.h"
#include "LogConfiguration.h"
#include "LogWriter.h"

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

using qnl::fuzz::fail;
using qnl::fuzz::Workspace;


constexpr auto kChildTime = std::chrono::seconds(5);

// Starts the writer on the document in a child; answers how the child ended.
void startInChild(const Workspace& work, const std::string& config)
{
    const std::string logs = work.root + "/logs";
    const pid_t child = ::fork();
    if (child < 0)
        fail("fork failed");
    if (child == 0) {
        // log4cxx reports refused and malformed documents on stderr: not this run's business.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDERR_FILENO);
            ::dup2(null, STDOUT_FILENO);
        }
        const int answer = LogWriter_init(config.c_str(), logs.c_str(), "Fuzz", nullptr);
        LogWriter_info("line", "fuzz", "Unitkeeper");
        // Static destructors of log4cxx are not what is tested here.
        ::_exit(answer == 0 ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + kChildTime;
    int status = 0;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0)
            fail("waitpid failed");
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            fail("LogWriter_init hangs on this configuration");
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20))
            pause *= 2;
    }
    if (WIFSIGNALED(status))
        fail("LogWriter_init died of signal " + std::to_string(WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("LogWriter_init did not answer 0 for a regular configuration file");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Workspace work;
    static const qnl::fuzz::LogConfigVariables variables;
    const std::string document(reinterpret_cast<const char*>(data), size);

    const qnl::logging::LogConfiguration vetted = qnl::logging::vetConfiguration(document, qnl::logging::stackLeft());
    if (vetted.status == qnl::logging::LogConfiguration::Status::Vetted) {
    } else if (vetted.status != qnl::logging::LogConfiguration::Status::Refused || vetted.problem.empty()) {
        fail("a document in memory is neither vetted nor refused with a reason");
    }

    // A refused document never reaches log4cxx: the writer takes the one path of a malformed
    // configuration, which the unit tests cover. Only what log4cxx would see needs a child.
    if (vetted.status != qnl::logging::LogConfiguration::Status::Vetted)
        return 0;
    const std::string config = work.root + "/log4cxx.xml";
    {
        std::ofstream out(config, std::ios::binary | std::ios::trunc);
        out.write(document.data(), static_cast<std::streamsize>(document.size()));
        if (!out)
            fail("cannot write the configuration");
    }
    startInChild(work, config);
    boost::system::error_code ignored;
    fs::remove_all(work.root + "/logs", ignored);
    return 0;
}
