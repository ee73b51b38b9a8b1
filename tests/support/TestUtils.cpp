/*
 * Temporary folders and plain file helpers sit here beside three ways of running code apart from
 * the test: as another program, in a forked child, or on a thread with a chosen stack. The two
 * fork-based helpers share one function that forks, waits and turns the child's end into a number;
 * each adds its own restriction inside the child before the body runs, so the test process keeps
 * its user and limits. Setup failures in the parent are thrown, while those in the child can only
 * come back as an exit code.
 */
#include "TestUtils.h"

#include "linux/ChildProcess.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <grp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; runProcess walks the array up to its null end.
extern char** environ;

namespace fs = boost::filesystem;

using qnl::platform::ChildProcess;

namespace qnl::test {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qnl-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = buffer.data();
}

TempDir::~TempDir()
{
    // Error codes replace exceptions here, since a throw out of a destructor would end the test
    // binary.
    boost::system::error_code ec;
    // Tests may leave read-only folders behind; make them writable so removal succeeds.
    for (fs::recursive_directory_iterator it(m_path, ec), end; !ec && it != end; it.increment(ec)) {
        boost::system::error_code ignored;
        // The entry's own type is asked for, not that of a link's target: otherwise a link to a
        // folder outside would get that folder's permissions changed. This happens before the
        // iterator advances, which is when it opens the folder to descend.
        if (fs::is_directory(it->symlink_status(ignored)))
            fs::permissions(it->path(), fs::owner_all | fs::add_perms, ignored);
    }
    fs::remove_all(m_path, ec);
}

std::string TempDir::operator/(const std::string& relative) const
{
    return m_path + "/" + relative;
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as empty text, so a caller who must tell the two apart
    // asks exists() first.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> readLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    // A closing line feed adds no empty last line: "a\nb\n" gives "a" and "b".
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void writeFile(const std::string& path, const std::string& text)
{
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        fs::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path)
{
    boost::system::error_code ec;
    // A link counts as existing even when its target is missing.
    return fs::exists(fs::symlink_status(path, ec));
}

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    boost::system::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& environment,
                         int timeoutSeconds)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // Only the first '=' splits: "A=b=c" becomes the name "A" with the value "b=c".
        if (eq)
            env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    // An empty string keeps the variable, as "NAME="; only std::nullopt removes it.
    for (const auto& [name, value] : environment) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);

    ChildProcess::Options options;
    options.output = ChildProcess::Output::Merged;
    options.environment = &envText;
    int error = 0;
    const std::unique_ptr<ChildProcess> child = ChildProcess::spawn(argv, options, &error);
    ProcessResult result;
    if (!child) {
        result.output = "spawn failed: " + std::string(std::strerror(error));
        // exitCode is still -1 here, which sets a failed start apart from any exit status.
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    const bool killed = !child->readOutput(&result.output, nullptr, deadline);
    if (killed)
        child->kill(SIGKILL);
    // The wait comes after the kill, so a child that overran is not waited for while it still
    // runs; SIGKILL is 9, giving 128 + 9 = 137.
    result.exitCode = child->wait().shellStatus();
    if (killed)
        result.output += "\n[killed after timeout]";
    return result;
}

namespace {

// body's answer as the exit code of a forked child, 128 + signal when a signal ended it.
int exitCodeInForkedChild(const std::function<int()>& body)
{
    int error = 0;
    // The body works on the child's copy of memory: variables it changes keep their old values in
    // the parent, and only its return value gets back.
    const std::unique_ptr<ChildProcess> child = ChildProcess::fork(body, &error);
    if (!child)
        throw std::runtime_error("fork failed: " + std::string(std::strerror(error)));
    return child->wait().shellStatus();
}

} // namespace

int exitCodeAsOrdinaryUser(const std::function<int()>& body)
{
    return exitCodeInForkedChild([&body] {
        // setuid comes last because it gives up the privilege that setgroups and setgid need. 99
        // reports that the switch failed, so a body should not return 99 itself.
        if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 99;
        return body();
    });
}

void runOnThreadWithStack(std::size_t stackBytes, const std::function<void()>& body)
{
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0)
        throw std::runtime_error("pthread_attr_init failed");
    // pthread_attr_setstacksize refuses sizes below this minimum, so smaller requests are raised
    // to it.
    const std::size_t minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    ::pthread_attr_setstacksize(&attributes, stackBytes < minimum ? minimum : stackBytes);
    // The thread gets a pointer to the caller's body, not a copy; it stays valid because the join
    // comes before the return. An exception that escapes the body ends the whole process.
    const std::function<void()>* task = &body;
    pthread_t thread;
    const int rc = ::pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            (*static_cast<const std::function<void()>*>(argument))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(task));
    ::pthread_attr_destroy(&attributes);
    if (rc != 0)
        throw std::runtime_error("pthread_create failed");
    ::pthread_join(thread, nullptr);
}

int exitCodeWithFileSizeLimit(std::size_t maxFileBytes, const std::function<int()>& body)
{
    return exitCodeInForkedChild([maxFileBytes, &body] {
        const rlimit limit {static_cast<rlim_t>(maxFileBytes), static_cast<rlim_t>(maxFileBytes)};
        // By default SIGXFSZ would kill the child at the first write past the limit; ignoring it
        // lets the write return an error that the body can handle.
        if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 99;
        return body();
    });
}

std::string hostProgram(const std::string& name)
{
    return std::string(QNL_TEST_HOSTS_DIR) + "/" + name;
}

std::string programOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // This fallback is not checked, so a missing program shows up only when it is run.
    return "/usr/bin/" + name;
}

std::string fixture(const std::string& relative)
{
    return std::string(QNL_TEST_FIXTURES) + "/" + relative;
}

} // namespace qnl::test
