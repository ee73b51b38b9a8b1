#pragma once

// Helpers shared by the tests: temporary folders, file reading and child processes.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qnl::test {

// A fresh folder below the system temporary folder, removed with everything in it when
// the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const;

private:
    std::string m_path;
};

std::string readFile(const std::string& path);
std::vector<std::string> readLines(const std::string& path);
// Writes text, creating missing parent folders.
void writeFile(const std::string& path, const std::string& text);
bool exists(const std::string& path);
// Names of the entries of a folder, sorted; empty when it does not exist.
std::vector<std::string> listFolder(const std::string& path);

struct ProcessResult {
    int exitCode = -1; // exit status, or 128 + signal
    std::string output; // stdout and stderr together
};

// Runs a program with arguments and waits for it (at most timeoutSeconds, then kills it).
// `environment` entries are added to (or, given as std::nullopt, removed from) the
// inherited environment.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& environment = {},
                         int timeoutSeconds = 60);

// Runs body in a forked child that, when this process is root, first becomes "nobody":
// root passes every permission check, so permission cases need an ordinary user. Answers
// the child's exit code (128 + signal when it was killed).
int exitCodeAsOrdinaryUser(const std::function<int()>& body);

// Runs body to its end on a new thread whose stack holds stackBytes (at least the system's
// minimum): code that recurses per input character overflows such a stack early.
void runOnThreadWithStack(std::size_t stackBytes, const std::function<void()>& body);

// Runs body in a forked child in which no file can grow beyond maxFileBytes: a write past
// the limit fails with EFBIG (SIGXFSZ ignored), as on a disk that fills. Needs no root and
// no mount. Answers the child's exit code (128 + signal when it was killed).
int exitCodeWithFileSizeLimit(std::size_t maxFileBytes, const std::function<int()>& body);

// Path of a host program built from tests/hosts/NAME.cpp.
std::string hostProgram(const std::string& name);

// Path of the first executable NAME in the folders of PATH ("/usr/bin/NAME" when none is).
std::string programOnPath(const std::string& name);

// Path of a file under tests/fixtures.
std::string fixture(const std::string& relative);

} // namespace qnl::test
