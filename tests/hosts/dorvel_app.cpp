// Stands in for a running desktop application: does nothing until a signal ends it, and
// gives up by itself after two minutes so that a failed test leaves nothing running.
//
//   dorvel_app

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

int main()
{
    // Ends with the test that started it, whatever happens to the test.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        return 70;
    for (int i = 0; i < 120; ++i)
        ::sleep(1);
    return 3;
}
