#pragma once

// The running applications of the current user and a way to ask one to quit.
//
// A running application is a process (an entry /proc/<pid>) whose real user is the calling
// process's. Its localized name is the name of its application bundle when its program
// lives in one ("X.app/Contents/MacOS/<program>", by the rule of Bundle::applicationOfProgram,
// so "X.APP" is one too): the CFBundleName of "X.app/Contents/Info.plist", else the bundle
// folder's name without ".app". A program
// outside a bundle is named by its file name (the kernel's short process name when the
// program's path cannot be read).
//
// Every path is read below Seam::root(), so a test can list a fixture tree.
//
// Thread-safe: no shared state.

#include <string>
#include <vector>

namespace qnl::platform {

struct RunningApplication {
    int processId = 0;
    std::string localizedName;
    // The kernel's start time of the process (clock ticks after boot); together with the id
    // it tells the process apart from a later one that reuses the id.
    unsigned long long startTime = 0;
};

class Workspace {
public:
    // In ascending order of process id.
    static std::vector<RunningApplication> runningApplications();
    // Sends SIGTERM when the process is still the one that was listed. False when it has
    // ended, is another process now, or may not be signalled; nothing waits for it to end.
    static bool terminate(const RunningApplication& application);
    // The localized name of the application whose program is at `programPath` (an absolute
    // path as the system sees it), as described above.
    static std::string localizedNameForProgram(const std::string& programPath);
};

} // namespace qnl::platform
