// Stands in for a running desktop application: does nothing until a signal ends it, and
// gives up by itself after two minutes so that a failed test leaves nothing running.
//
//   dorvel_app

#include <csignal>
#include <cstdlib>

#include <sys/prctl.h>
#include <unistd.h>

int main()
{
    // Ends with the test that started it, whatever happens to the test. The test names
    // itself in QNL_TEST_PARENT, in case it has ended before this program got here.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (const char* parent = std::getenv("QNL_TEST_PARENT"))
        if (std::atol(parent) != static_cast<long>(::getppid()))
            return 70;
    for (int i = 0; i < 120; ++i)
        ::sleep(1);
    return 3;
}
