#pragma once

// Facts about the running process. Thread-safe.

#include <string>

namespace qnl::platform {

// The program's name as it was started: the last component of argv[0].
std::string processName();

// A text that no other call, in this or any other process, answers: a random UUID, the
// process id and a per-process counter ("<UUID>-<pid>-<n>"). Usable as a file name.
std::string globallyUniqueString();

} // namespace qnl::platform
