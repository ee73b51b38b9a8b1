#pragma once

// Opening a file with its default application, as a desktop's "open" does.
//
// The opener program ("xdg-open" unless a test set Overrides::openerProgram, Overrides.h;
// found on PATH as the name says) is run with the file's absolute path as its only argument
// (a relative path is taken from the current folder, so that no path can read as an option),
// without a shell. The call blocks until the opener has ended, not until the application
// has: an opener hands the file on and ends.
//
// Thread-safety: openFile() may run on several threads at once.

#include <string>

namespace qnl::platform {

class FileOpener {
public:
    // True when the opener ended with status 0. False, with nothing started, when no entry
    // is at path; false when the opener cannot be started or fails.
    static bool openFile(const std::string& path);
};

} // namespace qnl::platform
