#include "platform/Workspace.h"

#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "platform/Seam.h"


#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qnl::platform {
namespace {

bool readText(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

bool readLink(const std::string& path, std::string& target)
{
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
        return false;
    buffer.resize(static_cast<size_t>(n));
    // The kernel marks a program whose file was removed since it started.
    const std::string deleted = " (deleted)";
    if (buffer.size() > deleted.size() && buffer.compare(buffer.size() - deleted.size(), deleted.size(), deleted) == 0)
        buffer.resize(buffer.size() - deleted.size());
    target = buffer;
    return true;
}

// The real user id from the "Uid:" line of /proc/<pid>/status.
bool realUserOf(const std::string& procEntry, unsigned long& uid)
{
    std::ifstream in(procEntry + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 4, "Uid:") != 0)
            continue;
        std::istringstream fields(line.substr(4));
        return static_cast<bool>(fields >> uid);
    }
    return false;
}

// Field 22 of /proc/<pid>/stat, counted after the parenthesised command name, which may
// itself hold spaces and parentheses.
bool startTimeOf(const std::string& procEntry, unsigned long long& startTime)
{
    std::string text;
    if (!readText(procEntry + "/stat", text))
        return false;
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Fields 3 (state) to 21 precede the start time.
    for (int i = 3; i <= 21; ++i)
        if (!(fields >> field))
            return false;
    return static_cast<bool>(fields >> startTime);
}

std::string bundleNameFromInfo(const std::string& infoPath)
{
    const std::optional<PropertyDictionary> info = readDictionaryFile(infoPath);
    if (!info)
        return {};
    return info->string("CFBundleName").value_or(std::string());
}

std::string fileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool allDigits(const char* text)
{
    if (!*text)
        return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

} // namespace

std::string Workspace::localizedNameForProgram(const std::string& programPath)
{
    const std::optional<Bundle> application = Bundle::applicationOfProgram(programPath);
    if (!application)
        return fileName(programPath);
    const std::string name = bundleNameFromInfo(Seam::path(application->infoPlistPath().value_or(std::string())));
    if (!name.empty())
        return name;
    // The folder's name without its ".app", whichever its letter case.
    const std::string folder = fileName(application->bundlePath());
    return folder.substr(0, folder.size() - (sizeof(".app") - 1));
}

std::vector<RunningApplication> Workspace::runningApplications()
{
    std::vector<RunningApplication> applications;
    const std::string procRoot = Seam::path("/proc");
    DIR* folder = ::opendir(procRoot.c_str());
    if (!folder)
        return applications;
    const unsigned long self = static_cast<unsigned long>(::getuid());
    while (const dirent* entry = ::readdir(folder)) {
        if (!allDigits(entry->d_name))
            continue;
        const std::string procEntry = procRoot + "/" + entry->d_name;
        unsigned long uid = 0;
        RunningApplication application;
        if (!realUserOf(procEntry, uid) || uid != self || !startTimeOf(procEntry, application.startTime))
            continue;
        application.processId = std::atoi(entry->d_name);
        std::string program;
        if (readLink(procEntry + "/exe", program)) {
            application.localizedName = localizedNameForProgram(program);
        } else {
            // Kernel threads and processes whose program may not be read.
            std::string comm;
            if (!readText(procEntry + "/comm", comm))
                continue;
            if (!comm.empty() && comm.back() == '\n')
                comm.pop_back();
            application.localizedName = comm;
        }
        applications.push_back(std::move(application));
    }
    ::closedir(folder);
    std::sort(applications.begin(), applications.end(),
              [](const RunningApplication& a, const RunningApplication& b) { return a.processId < b.processId; });
    return applications;
}

bool Workspace::terminate(const RunningApplication& application)
{
    if (application.processId <= 0)
        return false;
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(application.processId), 0);
    if (fd < 0)
        return false;
    // With the descriptor held the id cannot change hands any more; check that it still
    // names the process that was listed.
    unsigned long long startTime = 0;
    bool sent = false;
    if (startTimeOf(Seam::path("/proc/" + std::to_string(application.processId)), startTime)
        && startTime == application.startTime)
        sent = ::syscall(SYS_pidfd_send_signal, static_cast<int>(fd), SIGTERM, nullptr, 0) == 0;
    ::close(static_cast<int>(fd));
    return sent;
}

} // namespace qnl::platform
