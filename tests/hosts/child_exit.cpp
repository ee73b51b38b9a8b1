// A child program for the process tests.
//
//   child_exit MILLISECONDS CODE            sleeps, then exits with CODE
//   child_exit MILLISECONDS signal NUMBER   sleeps, then raises the signal NUMBER
//   child_exit args FILE ARG...             writes each ARG to FILE on a line of its own

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Ends with the test that started it, whatever happens to the test. The test names
    // itself in QNL_TEST_PARENT, in case it has ended before this program got here.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (const char* parent = std::getenv("QNL_TEST_PARENT"))
        if (std::atol(parent) != static_cast<long>(::getppid()))
            return 70;
    if (argc >= 3 && std::strcmp(argv[1], "args") == 0) {
        std::ofstream out(argv[2], std::ios::binary);
        for (int i = 3; i < argc; ++i)
            out << argv[i] << '\n';
        return out ? 0 : 1;
    }
    if (argc < 3)
        return 64;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[1])));
    if (argc == 4 && std::strcmp(argv[2], "signal") == 0) {
        std::raise(std::atoi(argv[3]));
        return 65;
    }
    return std::atoi(argv[2]);
}
