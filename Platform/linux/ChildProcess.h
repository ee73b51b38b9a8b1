#pragma once

// Running a program to its end, shared by the backends that start helper programs.

#include <string>
#include <vector>

namespace qnl::platform::child {

struct Result {
    int startError = 0;      // errno when the program could not be started; then nothing ran
    int status = -1;         // exit status, 128 + signal number, or -1 when it cannot be told
    std::string output;      // standard output, when captured
    std::string errorOutput; // standard error, when captured
};

// Starts argv[0] with the process's environment (looked up on PATH when it holds no "/")
// and waits for it. With capture, standard input is /dev/null and both output streams are
// read until they close; without, the child shares the caller's streams.
// Thread-safe.
Result run(const std::vector<std::string>& argv, bool capture);

} // namespace qnl::platform::child
